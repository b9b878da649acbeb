// The edge between the launcher's UTF-8 paths and texts and the system's
// wide-character (UTF-16) interface. Include only after windows_api.h.
#pragma once

#include <string>

#include "platform/platform.h"
#include "platform/unicode.h"

namespace platform {

// The path as the system's wide string; false when it is not valid UTF-8,
// so that such a path names no file at all.
inline bool WidePath(const Path& path, std::wstring& out) {
  std::u16string units;
  if (!Utf8ToUtf16(path, units)) {
    out.clear();
    return false;
  }
  out.assign(units.begin(), units.end());
  return true;
}

// A text to show: invalid bytes become U+FFFD.
inline std::wstring WideText(const std::string& text) {
  const std::u16string units = Utf8ToUtf16ForDisplay(text);
  return std::wstring(units.begin(), units.end());
}

// A wide string from the system as UTF-8; false when it does not convert.
inline bool NarrowPath(const wchar_t* text, std::size_t length, std::string& out) {
  return Utf16ToUtf8(std::u16string(text, text + length), out);
}

}  // namespace platform
