// A helper program of the tests under wine: waits for a shown top-level
// window of each given title in turn (at most 60 s each) and prints, as
// UTF-8 lines, "window: <title>" and then "text: <text>" for each child
// window that has a text (a text of several lines goes on over the lines
// that follow, as it is). The windows are left as they are. Exit code 0 when every window was
// found, 1 when one was not (its line is "missing: <title>").
//
// usage: window_texts TITLE...
#include <windows.h>

#include <string>

#include "platform/win32/testing/console_lines.h"

namespace {

using testing_helpers::Print;

BOOL CALLBACK PrintText(HWND child, LPARAM) {
  wchar_t text[2048];
  const int length = GetWindowTextW(child, text, 2048);
  if (length > 0) Print("text", std::wstring(text, static_cast<std::size_t>(length)));
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  int result = 0;
  for (int i = 1; i < argc; ++i) {
    HWND window = nullptr;
    for (int tries = 0; tries < 600 && window == nullptr; ++tries) {
      window = FindWindowW(nullptr, argv[i]);
      // A window is read once it is shown: a message box before that may
      // still hold the buttons of every kind of box and not yet its text.
      if (window != nullptr && !IsWindowVisible(window)) window = nullptr;
      if (window == nullptr) Sleep(100);
    }
    if (window == nullptr) {
      Print("missing", argv[i]);
      result = 1;
      continue;
    }
    Print("window", argv[i]);
    EnumChildWindows(window, PrintText, 0);
  }
  return result;
}
