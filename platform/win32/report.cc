// The report of an uncaught failure on Windows, a task-modal message box
// without owner, and the program's path (GetModuleFileNameW). Where no one
// can see a box (a window station that is not visible), the same text goes
// to standard error and the event log instead, and the process ends at once
// (unseen_report.h). Every text on the way lies in a fixed buffer: the path,
// its UTF-8 form, the report's text and its UTF-16 form, the source's name.
#include "platform/failure_report.h"
#include "platform/host.h"
#include "platform/unicode.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/report_text.h"
#include "platform/win32/unseen_report.h"

namespace platform {

namespace {

constexpr std::size_t kLongestPath = 32768;  // UTF-16 units, the zero included

// A UTF-8 text as the system's wide string in out, by way of units.
std::size_t Widen(const char* text, char16_t* units, wchar_t* out, std::size_t capacity) {
  const std::size_t length = Utf8ToUtf16ForDisplay(text, units, capacity);
  for (std::size_t i = 0; i <= length; ++i) out[i] = static_cast<wchar_t>(units[i]);
  return length;
}

}  // namespace

const char* ModulePath() {
  static wchar_t wide[kLongestPath];
  static char16_t units[kLongestPath];
  static char path[3 * kLongestPath];
  const DWORD length = GetModuleFileNameW(nullptr, wide, kLongestPath);
  path[0] = '\0';
  if (length == 0 || length >= kLongestPath) return path;
  for (DWORD i = 0; i < length; ++i) units[i] = static_cast<char16_t>(wide[i]);
  Utf16ToUtf8(std::u16string_view(units, length), path, sizeof path);  // empty if it fails
  return path;
}

std::string ModuleFileName() { return ModulePath(); }

const wchar_t* ReportText(const Exception& failure, const char** utf8) {
  static char text[kFailureReportCapacity];
  static char16_t units[kFailureReportCapacity];
  static wchar_t wide[kFailureReportCapacity];
  FormatFailureReport(text, sizeof text, failure.ClassName(), ModulePath(),
                      RelativeAddress(failure), failure.Message());
  // UTF-8 never takes fewer bytes than UTF-16 takes units: all of it fits.
  Widen(text, units, wide, kFailureReportCapacity);
  if (utf8 != nullptr) *utf8 = text;
  return wide;
}

const wchar_t* ReportTitle() {
  static char16_t units[sizeof kFailureReportTitle];
  static wchar_t wide[sizeof kFailureReportTitle];
  Widen(kFailureReportTitle, units, wide, sizeof kFailureReportTitle);
  return wide;
}

void Win32Platform::ReportUncaught(const Exception& failure) {
  const char* utf8 = nullptr;
  const wchar_t* text = ReportText(failure, &utf8);
  if (OnVisibleStation()) {
    MessageBoxW(nullptr, text, ReportTitle(), MB_OK | MB_ICONSTOP | MB_TASKMODAL);
    return;
  }
  // The event's source is the launcher's title, as its window carries it.
  static wchar_t caption[256];
  const bool titled = window_ != nullptr && GetWindowTextW(window_, caption, 256) > 0;
  ReportUnseen(titled ? caption : ReportTitle(), kFailureReportTitle, utf8, ReportTitle(), text);
}

}  // namespace platform
