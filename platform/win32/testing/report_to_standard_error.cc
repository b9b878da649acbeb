// WriteReportToStandardError: the message box's title and text, as
// ReportText and ReportTitle compose them, to standard error. Allocates
// nothing.
#include "platform/win32/testing/report_to_standard_error.h"

#include "platform/win32/windows_api.h"
#include "platform/win32/report_text.h"

namespace platform {

namespace {

void Write(const wchar_t* text) {
  DWORD length = 0;
  while (text[length] != L'\0') ++length;
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, length * sizeof(wchar_t), &written, nullptr);
}

}  // namespace

void WriteReportToStandardError(const Exception& failure) {
  Write(ReportTitle());
  Write(L"\n");
  Write(ReportText(failure));
  Write(L"\n");
}

}  // namespace platform
