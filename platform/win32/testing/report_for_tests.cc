// WriteReportToStandardError and ReportAsUtf8: the message box's title and
// text, as ReportTitle and ReportText compose them.
#include "platform/win32/testing/report_for_tests.h"

#include <cstring>

#include "platform/unicode.h"
#include "platform/win32/windows_api.h"
#include "platform/win32/report_text.h"

namespace platform {

namespace {

// Counts wchar_t units up to the terminator without calling into the C library.
std::size_t Length(const wchar_t* text) {
  std::size_t length = 0;
  while (text[length] != L'\0') ++length;
  return length;
}

void Write(const wchar_t* text) {
  DWORD written = 0;
  // Writes the raw UTF-16 units, with no terminator and no byte-order mark.
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text,
            static_cast<DWORD>(Length(text) * sizeof(wchar_t)), &written, nullptr);
}

}  // namespace

void WriteReportToStandardError(const Exception& failure) {
  Write(ReportTitle());
  Write(L"\n");
  Write(ReportText(failure));
  Write(L"\n");
}

std::size_t ReportAsUtf8(const Exception& failure, char* out, std::size_t capacity) {
  // A fixed static buffer keeps this from allocating; any text past 8192 units is dropped. wchar_t
  // is 16 bits on Windows, so each unit is copied unchanged.
  static char16_t units[8192];
  std::size_t at = 0;
  for (const wchar_t* part : {ReportTitle(), L"\n", ReportText(failure)}) {
    for (std::size_t i = 0; part[i] != L'\0' && at < sizeof units / sizeof units[0]; ++i) {
      units[at++] = static_cast<char16_t>(part[i]);
    }
  }
  // A failed or oversized conversion gives 0; otherwise the length is measured up to the
  // terminating zero the conversion leaves.
  if (!Utf16ToUtf8(std::u16string_view(units, at), out, capacity)) return 0;
  return std::strlen(out);
}

}  // namespace platform
