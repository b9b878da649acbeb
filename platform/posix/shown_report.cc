// ShowReport on POSIX: the title and the text on standard error, through
// write(2).
#include "platform/shown_report.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>

namespace platform {

namespace {

void WriteAll(const char* bytes) {
  std::size_t size = std::strlen(bytes);
  while (size > 0) {
    const ssize_t put = write(STDERR_FILENO, bytes, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
}

}  // namespace

void ShowReport(const char* /*source*/, const char* title, const char* text,
                bool /*right_to_left*/) {
  for (const char* part : {title, "\n", text, "\n"}) WriteAll(part);
}

}  // namespace platform
