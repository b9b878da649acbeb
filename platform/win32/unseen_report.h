// The report of an uncaught failure where nobody can see a message box: a
// window station that is not visible (a service, a task that runs whether
// the user is logged on or not). A box there would wait for an OK that no
// one can ever press. Include only after platform/win32/windows_api.h.
#pragma once

namespace platform {

// True when the process's window station is known to be visible
// (WSF_VISIBLE); false when it is not, or when that cannot be read: a box
// is shown only where someone can close it.
bool OnVisibleStation();

// Writes title, a line feed, text and a line feed to the standard error
// handle, when the parent gave one (UTF-16 to a console, else UTF-8), and
// reports the same as an error event to the Application event log under
// source. utf8 and wide are the same text. Allocates nothing of its own.
void ReportUnseen(const wchar_t* source, const char* title, const char* utf8,
                  const wchar_t* wide_title, const wchar_t* wide);

}  // namespace platform
