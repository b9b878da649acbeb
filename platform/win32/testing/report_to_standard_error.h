// For test programs under wine: the report of an uncaught failure as the
// message box would show it (title, line feed, text), written to standard
// error as UTF-16 (little-endian) from the host's fixed buffers, instead of
// a box that waits for someone to close it.
#pragma once

#include "platform/exception.h"

namespace platform {

void WriteReportToStandardError(const Exception& failure);

}  // namespace platform
