// The report of an uncaught failure where nobody can see a message box: a
// window station that is not visible (a service, a task that runs whether
// the user is logged on or not). A box there would wait for an OK that no
// one can ever press. Include only after platform/win32/windows_api.h.
#pragma once

namespace platform {

// True when the window station is known to be visible (WSF_VISIBLE); false
// when it is not, or when its flags cannot be read (no station, a handle of
// another kind, a call that fails): a box is shown only where someone can
// close it.
inline bool StationIsVisible(HWINSTA station) {
  USEROBJECTFLAGS flags = {};
  DWORD needed = 0;
  return station != nullptr &&
         GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed) &&
         (flags.dwFlags & WSF_VISIBLE) != 0;
}

// StationIsVisible of the process's own window station.
bool OnVisibleStation();

// Writes title, a line feed, text and a line feed to the standard error
// handle, when the parent gave one (UTF-16 to a console, else UTF-8), and
// reports the same as an error event to the Application event log under
// source. utf8 and wide are the same text. Allocates nothing of its own.
void ReportUnseen(const wchar_t* source, const char* title, const char* utf8,
                  const wchar_t* wide_title, const wchar_t* wide);

}  // namespace platform
