// A helper program of the tests under wine: waits for a shown top-level
// window of each given title in turn (at most 60 s each) and prints, as
// UTF-8 lines, "window: <title>" and then "text: <text>" for each child
// window that has a text (a text of several lines goes on over the lines
// that follow, as it is). The windows are left as they are. Exit code 0 when every window was
// found, 1 when one was not (its line is "missing: <title>"). With --styles,
// each window's line and each text's line is followed by "style: <style>
// <extended style> <class>" (GWL_STYLE and GWL_EXSTYLE in hex, the window
// class's name), which tells what it is and how it is laid out (SS_RIGHT,
// WS_EX_RTLREADING, WS_EX_LAYOUTRTL, ...). With
// --close, each window is then closed as its OK button would close it.
//
// usage: window_texts [--styles] [--close] TITLE...
#include <windows.h>

#include <string>

#include "platform/win32/testing/console_lines.h"

namespace {

using testing_helpers::Print;

void PrintStyle(HWND window) {
  wchar_t name[128] = L"";
  GetClassNameW(window, name, 128);
  wchar_t line[200];
  wsprintfW(line, L"%08lX %08lX %ls", static_cast<unsigned long>(GetWindowLongW(window, GWL_STYLE)),
            static_cast<unsigned long>(GetWindowLongW(window, GWL_EXSTYLE)), name);
  Print("style", line);
}

BOOL CALLBACK PrintText(HWND child, LPARAM styles) {
  wchar_t text[2048];
  const int length = GetWindowTextW(child, text, 2048);
  if (length > 0) {
    Print("text", std::wstring(text, static_cast<std::size_t>(length)));
    if (styles) PrintStyle(child);
  }
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int first = 1;
  bool styles = false;
  bool close = false;
  for (; first < argc && argv[first][0] == L'-' && argv[first][1] == L'-'; ++first) {
    styles = styles || std::wstring(argv[first]) == L"--styles";
    close = close || std::wstring(argv[first]) == L"--close";
  }
  if (first >= argc) return 2;
  int result = 0;
  for (int i = first; i < argc; ++i) {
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
    if (styles) PrintStyle(window);
    EnumChildWindows(window, PrintText, styles);
    if (close) PostMessageW(window, WM_COMMAND, IDOK, 0);
  }
  return result;
}
