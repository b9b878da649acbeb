// The report where no one can see it: on standard error and in the event
// log, through fixed buffers only, so that it also comes out when memory has
// run out.
#include "platform/win32/windows_api.h"
#include "platform/win32/unseen_report.h"

#include "platform/failure_report.h"

namespace platform {

namespace {

constexpr DWORD kEventId = 1;

std::size_t Length(const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

std::size_t Length(const wchar_t* text) {
  std::size_t length = 0;
  while (text[length] != L'\0') ++length;
  return length;
}

// Standard error as the parent gave it: null or invalid when it gave none.
HANDLE StandardError() {
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

void WriteBytes(HANDLE handle, const char* text) {
  std::size_t left = Length(text);
  while (left > 0) {
    DWORD written = 0;
    if (!WriteFile(handle, text, static_cast<DWORD>(left), &written, nullptr) || written == 0) {
      return;
    }
    text += written;
    left -= written;
  }
}

void WriteUnits(HANDLE handle, const wchar_t* text) {
  DWORD written = 0;
  WriteConsoleW(handle, text, static_cast<DWORD>(Length(text)), &written, nullptr);
}

// title, a line feed, then text, into out (capacity units with the zero);
// what does not fit is cut.
void Join(const wchar_t* title, const wchar_t* text, wchar_t* out, std::size_t capacity) {
  std::size_t at = 0;
  for (const wchar_t* part : {title, L"\n", text}) {
    for (std::size_t i = 0; part[i] != L'\0' && at + 1 < capacity; ++i) out[at++] = part[i];
  }
  out[at] = L'\0';
}

}  // namespace

bool OnVisibleStation() { return StationIsVisible(GetProcessWindowStation()); }

void ReportUnseen(const wchar_t* source, const char* title, const char* utf8,
                  const wchar_t* wide_title, const wchar_t* wide) {
  if (const HANDLE error = StandardError()) {
    DWORD mode = 0;
    if (GetConsoleMode(error, &mode)) {
      for (const wchar_t* part : {wide_title, L"\n", wide, L"\n"}) WriteUnits(error, part);
    } else {
      for (const char* part : {title, "\n", utf8, "\n"}) WriteBytes(error, part);
    }
  }
  static wchar_t event[kFailureReportCapacity + 64];
  Join(wide_title, wide, event, sizeof event / sizeof event[0]);
  if (const HANDLE log = RegisterEventSourceW(nullptr, source)) {
    const wchar_t* strings[] = {event};
    ReportEventW(log, EVENTLOG_ERROR_TYPE, 0, kEventId, nullptr, 1, 0, strings, nullptr);
    DeregisterEventSource(log);
  }
}

}  // namespace platform
