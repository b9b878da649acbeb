// The report of an uncaught failure on POSIX: the title and the same text as
// the Windows message box, on standard error. Everything on the way lies in
// fixed buffers and goes out through write(2), so the report comes out when
// memory has run out.
#include <errno.h>
#include <unistd.h>

#include <cstring>

#include "platform/failure_report.h"
#include "platform/host.h"
#include "platform/posix/posix_platform.h"

namespace platform {

namespace {

void WriteAll(const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t put = write(STDERR_FILENO, bytes, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
}

}  // namespace

const char* ModulePath() {
  static char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  path[length > 0 ? length : 0] = '\0';
  return path;
}

std::string ModuleFileName() { return ModulePath(); }

void PosixPlatform::ReportUncaught(const Exception& failure) {
  static char text[kFailureReportCapacity];
  const std::size_t length = FormatFailureReport(text, sizeof text, failure.ClassName(),
                                                 ModulePath(), RelativeAddress(failure),
                                                 failure.Message());
  WriteAll(kFailureReportTitle, std::strlen(kFailureReportTitle));
  WriteAll("\n", 1);
  WriteAll(text, length);
  WriteAll("\n", 1);
}

}  // namespace platform
