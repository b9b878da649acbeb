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

namespace {

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], size,
                      nullptr, nullptr);
  return out;
}

void Print(const char* key, const std::wstring& value) {
  const std::string line = std::string(key) + ": " + Utf8(value) + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()),
            &written, nullptr);
}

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
