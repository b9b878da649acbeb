// The POSIX application object and process facts: no window exists, the
// title is only kept, memory is malloc's. The report of an uncaught failure
// and the program's path are in report.cc.
#include <cstdlib>

#include "platform/host.h"
#include "platform/posix/posix_platform.h"

extern "C" char __executable_start[];  // the linker's mark of the image start

namespace platform {

Platform* Platform::Default() {
  static PosixPlatform host;
  return &host;
}

Platform* StartHost() { return Platform::Default(); }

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
