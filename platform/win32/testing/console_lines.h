// What the helper programs of the tests under wine print: lines of
// "<key>: <value>" on standard output, the value (a wide text) in UTF-8.
// Include after <windows.h>.
#pragma once

#include <string>

namespace testing_helpers {

inline std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], size,
                      nullptr, nullptr);
  return out;
}

inline void Print(const char* key, const std::wstring& value) {
  const std::string line = std::string(key) + ": " + Utf8(value) + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()),
            &written, nullptr);
}

}  // namespace testing_helpers
