// The report of an uncaught failure as the Win32 message box shows it: its
// text and title in UTF-16, composed in fixed buffers of the host's own
// without allocating, so that the report comes out when memory has run out.
// Include only after platform/win32/windows_api.h.
#pragma once

#include "platform/exception.h"

namespace platform {

// Valid until the next call; utf8, when given, gets the same text in UTF-8.
const wchar_t* ReportText(const Exception& failure, const char** utf8 = nullptr);
const wchar_t* ReportTitle();

}  // namespace platform
