// A launcher for tests only: the product's start and sequence on the host's
// own platform, with every allocation counted by the failing allocator and,
// from an armed point on, made to fail: the C++ run time's and the C
// library's (tests/oom/failing_allocator.h) and the platform's GetMemory.
// The shell's start is the real one. On Windows the report's text goes to
// standard error (UTF-16) instead of into a message box that would wait for
// someone to close it.
//
//   launcher_out_of_memory count         one clean run
//   launcher_out_of_memory from|only N   one run, allocation N on failing
//                                        (from) or only allocation N (only)
// When the run is over it prints on standard output "allocations: <count>"
// and "shell: <calls>" (calls of the shell that returned: the next stage may
// run).
//
//   launcher_out_of_memory from|only all TEMP
// makes the runs one after the other in this process (starting a process
// costs far more under wine than a run): run 0 clean, counting its
// allocations, then N = 1 to one past that count, each with its temporary
// folder TEMP/<N as six digits>, and prints a line per run when it is over:
// "run <N>: exit <code>, shell <calls>, allocations <count>, report <text>"
// (the report as the host composed it, line feeds as \n; "-" for none).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "launcher/sequence.h"
#include "path_separator.h"
#include "platform/application.h"
#include "platform/host.h"
#include "platform/platform_wrapper.h"
#include "platform/testing/temporary_folder.h"
#include "tests/oom/failing_allocator.h"
#include "platform/failure_report.h"
#ifdef _WIN32
#include "platform/win32/testing/report_for_tests.h"
#endif

namespace {

int shell_calls = 0;
bool keep_reports = false;
char kept_report[2 * platform::kFailureReportCapacity];

// The report as the host composes it, kept in a fixed buffer.
void KeepReport(const platform::Exception& failure) {
#ifdef _WIN32
  platform::ReportAsUtf8(failure, kept_report, sizeof kept_report);
#else
  const std::size_t title = std::strlen(platform::kFailureReportTitle);
  std::memcpy(kept_report, platform::kFailureReportTitle, title);
  kept_report[title] = '\n';
  platform::FormatFailureReport(kept_report + title + 1, sizeof kept_report - title - 1,
                                failure.ClassName(), platform::ModulePath(),
                                platform::RelativeAddress(failure), failure.Message());
#endif
}

class CountingHost : public platform::PlatformWrapper {
 public:
  using PlatformWrapper::PlatformWrapper;

  void* GetMemory(std::size_t size) override {
    if (size != 0 && failing_allocator::NextFails()) return nullptr;
    return PlatformWrapper::GetMemory(size);
  }

  bool ShellExecute(const char* verb, const platform::Path& file, platform::FileHandle program,
                    const char* parameters, const platform::Path& directory,
                    int show_command) override {
    bool started = PlatformWrapper::ShellExecute(verb, file, program, parameters, directory,
                                                 show_command);
#ifdef _WIN32
    // On a busy machine wine fails to make a process now and then. Here a
    // refusal can only be the system's (the memory that this test takes
    // away is the C run time's, and running out of it throws before the
    // system is asked), so the start is tried again a few times before the
    // run goes on as refused.
    for (int attempt = 1; attempt < 5 && !started; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250 << attempt));
      started = PlatformWrapper::ShellExecute(verb, file, program, parameters, directory,
                                              show_command);
    }
#endif
    if (started) ++shell_calls;  // only a program that was started counts
    return started;
  }

  void ReportUncaught(const platform::Exception& failure) override {
    if (keep_reports) {
      KeepReport(failure);
      return;
    }
#ifdef _WIN32
    platform::WriteReportToStandardError(failure);
#else
    PlatformWrapper::ReportUncaught(failure);
#endif
  }
};

// As the product's entry runs: the host starts, then the sequence.
void StartAndRun(platform::Platform& host) {
  platform::StartHost();
  launcher::RunLauncher(host);
}

int Run(failing_allocator::Mode mode, std::uint64_t nth) {
  static CountingHost host(platform::Platform::Default());
  shell_calls = 0;
  kept_report[0] = '\0';
  failing_allocator::Arm(mode, nth);
  const int code = platform::RunOn(host, StartAndRun);
  failing_allocator::Disarm();
  return code;
}

std::string Escaped(const char* text) {
  std::string out;
  for (; *text != '\0'; ++text) out += *text == '\n' ? std::string("\\n") : std::string(1, *text);
  return out.empty() ? "-" : out;
}

}  // namespace

int main(int argc, char** argv) {
  using failing_allocator::Mode;
  platform::PrepareForOutOfMemory();  // as the product's start does
  if (argc == 2 && std::strcmp(argv[1], "count") == 0) {
    const int code = Run(Mode::Count, 0);
    std::printf("allocations: %llu\nshell: %d\n",
                static_cast<unsigned long long>(failing_allocator::Count()), shell_calls);
    return code;
  }
  const bool from = argc > 1 && std::strcmp(argv[1], "from") == 0;
  const bool only = argc > 1 && std::strcmp(argv[1], "only") == 0;
  const Mode mode = from ? Mode::FromNth : Mode::OnlyNth;
  if ((from || only) && argc == 3) {
    const int code = Run(mode, std::strtoull(argv[2], nullptr, 10));
    std::printf("allocations: %llu\nshell: %d\n",
                static_cast<unsigned long long>(failing_allocator::Count()), shell_calls);
    return code;
  }
  if ((from || only) && argc == 4 && std::strcmp(argv[2], "all") == 0) {
    keep_reports = true;
    // Run 0 is the clean one that counts; the folders' names have one length,
    // so that the runs make the same allocations up to the failing one.
    std::uint64_t last = 0;
    for (std::uint64_t n = 0; n <= last + 1; ++n) {
      char name[16];
      std::snprintf(name, sizeof name, "%06llu", static_cast<unsigned long long>(n));
      platform::SetTemporaryFolder(argv[3] + std::string(1, platform::kPathSeparator) + name);
      const int code = Run(n == 0 ? Mode::Count : mode, n);
      if (n == 0) last = failing_allocator::Count();
      std::printf("run %llu: exit %d, shell %d, allocations %llu, report %s\n",
                  static_cast<unsigned long long>(n), code, shell_calls,
                  static_cast<unsigned long long>(failing_allocator::Count()),
                  Escaped(kept_report).c_str());
      std::fflush(stdout);
    }
    return 0;
  }
  std::fprintf(stderr,
               "usage: launcher_out_of_memory count | from|only N | from|only all TEMP\n");
  return 2;
}
