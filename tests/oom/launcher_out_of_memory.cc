// A launcher for tests only: the product's start and sequence on the host's
// own platform, with every allocation counted by the failing allocator and,
// from an armed point on, made to fail: the C++ run time's and the C
// library's (tests/oom/failing_allocator.h) and the platform's GetMemory.
// The shell's start is the real one; on Windows the report's text goes to
// standard error (UTF-16) instead of into a message box that would wait for
// someone to close it. When the run is over it prints on standard output
// "allocations: <count>" and "shell: <starts>" (calls of the shell that
// returned, after which the next stage may run).
//
// usage: launcher_out_of_memory count | from N | only N
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/sequence.h"
#include "platform/application.h"
#include "platform/host.h"
#include "platform/platform_wrapper.h"
#include "tests/oom/failing_allocator.h"
#ifdef _WIN32
#include "platform/win32/testing/report_to_standard_error.h"
#endif

namespace {

int shell_starts = 0;

class CountingHost : public platform::PlatformWrapper {
 public:
  using PlatformWrapper::PlatformWrapper;

  void* GetMemory(std::size_t size) override {
    if (size != 0 && failing_allocator::NextFails()) return nullptr;
    return PlatformWrapper::GetMemory(size);
  }

  void ShellExecute(const char* verb, const platform::Path& file, const char* parameters,
                    const platform::Path& directory, int show_command) override {
    PlatformWrapper::ShellExecute(verb, file, parameters, directory, show_command);
    ++shell_starts;
  }

#ifdef _WIN32
  void ReportUncaught(const platform::Exception& failure) override {
    platform::WriteReportToStandardError(failure);
  }
#endif
};

// As the product's entry runs: the host starts, then the sequence.
void StartAndRun(platform::Platform& host) {
  platform::StartHost();
  launcher::RunLauncher(host);
}

}  // namespace

int main(int argc, char** argv) {
  using failing_allocator::Mode;
  Mode mode = Mode::Count;
  std::uint64_t nth = 0;
  if (argc == 2 && std::strcmp(argv[1], "count") == 0) {
    mode = Mode::Count;
  } else if (argc == 3 && (std::strcmp(argv[1], "from") == 0 || std::strcmp(argv[1], "only") == 0)) {
    mode = argv[1][0] == 'f' ? Mode::FromNth : Mode::OnlyNth;
    nth = std::strtoull(argv[2], nullptr, 10);
  } else {
    std::fprintf(stderr, "usage: launcher_out_of_memory count | from N | only N\n");
    return 2;
  }

  platform::PrepareForOutOfMemory();  // as the product's start does
  failing_allocator::Arm(mode, nth);
  CountingHost host(platform::Platform::Default());
  const int code = platform::RunOn(host, StartAndRun);
  failing_allocator::Disarm();
  std::printf("allocations: %llu\nshell: %d\n",
              static_cast<unsigned long long>(failing_allocator::Count()), shell_starts);
  return code;
}
