// ShowReport on Windows: the texts widened into fixed buffers, then the
// message box or, on a window station that is not visible, the unseen
// report (unseen_report.h).
#include "platform/win32/windows_api.h"

#include "platform/shown_report.h"

#include "platform/failure_report.h"
#include "platform/unicode.h"
#include "platform/win32/unseen_report.h"

namespace platform {

namespace {

constexpr std::size_t kTitleCapacity = 256;

// A UTF-8 text as the system's wide string in out, by way of units.
void Widen(const char* text, char16_t* units, wchar_t* out, std::size_t capacity) {
  const std::size_t length = Utf8ToUtf16ForDisplay(text, units, capacity);
  for (std::size_t i = 0; i <= length; ++i) out[i] = static_cast<wchar_t>(units[i]);
}

}  // namespace

void ShowReport(const char* source, const char* title, const char* text, bool right_to_left) {
  static char16_t units[kFailureReportCapacity];
  static wchar_t wide[kFailureReportCapacity];
  static wchar_t wide_title[kTitleCapacity];
  static wchar_t wide_source[kTitleCapacity];
  // UTF-8 never takes fewer bytes than UTF-16 takes units: a text of the
  // report's capacity fits.
  Widen(text, units, wide, kFailureReportCapacity);
  Widen(title, units, wide_title, kTitleCapacity);
  if (OnVisibleStation()) {
    const UINT reading = right_to_left ? MB_RTLREADING | MB_RIGHT : 0;
    MessageBoxW(nullptr, wide, wide_title, MB_OK | MB_ICONSTOP | MB_TASKMODAL | reading);
    return;
  }
  Widen(source != nullptr ? source : title, units, wide_source, kTitleCapacity);
  ReportUnseen(wide_source, title, text, wide_title, wide);
}

}  // namespace platform
