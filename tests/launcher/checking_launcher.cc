// The launcher for the tests of runs that meet: the product's start and
// sequence, its "Setup.ex_" the checking next stage. On Windows the report
// of a failure goes to standard error (UTF-16) instead of into a message box
// that would wait for someone to close it, so that the test can tell why a
// run ended with exit code 1.
#include "launcher/sequence.h"
#include "platform/application.h"
#include "platform/host.h"
#include "platform/out_of_memory.h"
#include "platform/platform_wrapper.h"
#ifdef _WIN32
#include "platform/win32/testing/report_for_tests.h"
#endif

namespace {

class ReportToStandardError : public platform::PlatformWrapper {
 public:
  using PlatformWrapper::PlatformWrapper;
#ifdef _WIN32
  void ReportUncaught(const platform::Exception& failure) override {
    platform::WriteReportToStandardError(failure);
  }
#endif
};

void StartAndRun(platform::Platform& host) {
  platform::StartHost();
  launcher::RunLauncher(host);
}

}  // namespace

int main() {
  if (!platform::OutOfMemoryReady()) return 1;
  platform::PrepareForOutOfMemory();
  ReportToStandardError host(platform::Platform::Default());
  return platform::RunOn(host, StartAndRun);
}
