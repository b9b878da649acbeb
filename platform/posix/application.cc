// The POSIX application object and process facts: no window exists, the
// title is only kept, memory is malloc's, a size limit on files fails a
// write instead of ending the process. The report of an uncaught failure
// and the program's path are in report.cc.
#include <signal.h>

#include <cstdlib>
#include <cstring>

#include "platform/host.h"
#include "platform/posix/posix_platform.h"

extern "C" char __executable_start[];  // the linker's mark of the image start

namespace platform {

Platform* Platform::Default() {
  static PosixPlatform host;
  return &host;
}

namespace {

void FileTooLarge(int) {}

}  // namespace

// A file that would grow past the process's size limit (ulimit -f) makes
// the write fail (EFBIG), as a full disk does, instead of ending the
// process: SIGXFSZ is caught by a handler that does nothing. A handler, not
// SIG_IGN, so that the next stage starts with the signal as it should be
// (exec resets handlers, and would keep an ignored signal ignored).
Platform* StartHost() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = FileTooLarge;
  sigemptyset(&action.sa_mask);
  sigaction(SIGXFSZ, &action, nullptr);
  return Platform::Default();
}

// The shared C++ run time's own calls of malloc cannot be steered here, and
// glibc's locks need no memory.
void RefuseNextMalloc() {}

std::uintptr_t ModuleBase() { return reinterpret_cast<std::uintptr_t>(__executable_start); }

void* PosixPlatform::GetMemory(std::size_t size) { return size == 0 ? nullptr : std::malloc(size); }

void PosixPlatform::FreeMemory(void* block) { std::free(block); }

void PosixPlatform::InitializeApplication() {}

void PosixPlatform::SetTitle(const char* title) { title_ = title; }

void PosixPlatform::RunMessageLoop() {}

}  // namespace platform
