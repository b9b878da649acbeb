// For test programs under wine: the report of an uncaught failure as the
// message box would show it (title, line feed, text), from the host's fixed
// buffers, without the box that waits for someone to close it. Neither
// allocates.
#pragma once

#include <cstddef>

#include "platform/exception.h"

namespace platform {

// Written to standard error as UTF-16 (little-endian).
void WriteReportToStandardError(const Exception& failure);

// Turned back into UTF-8 in out (capacity bytes, zero included); its length,
// 0 when it does not fit.
std::size_t ReportAsUtf8(const Exception& failure, char* out, std::size_t capacity);

}  // namespace platform
