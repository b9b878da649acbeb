// Hand-written UTF-8 and UTF-16 conversion: one code point at a time, every
// rule of both encodings checked.
#include "platform/unicode.h"

#include <cstdint>

namespace platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The code point that starts at text[at], and its length in bytes; length 0
// when no valid sequence starts there.
char32_t DecodeOne(std::string_view text, std::size_t at, std::size_t& length) {
  length = 0;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
  const std::uint8_t lead = byte(0);
  std::size_t count;
  char32_t c;
  char32_t least;
  if (lead < 0x80) {
    length = 1;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    count = 2, c = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    count = 3, c = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    count = 4, c = lead & 0x07, least = 0x10000;
  } else {
    return 0;  // a continuation byte, or a lead that only overlong or too large forms use
  }
  if (at + count > text.size()) return 0;
  for (std::size_t i = 1; i < count; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    c = c << 6 | (byte(i) & 0x3F);
  }
  if (c < least || c > 0x10FFFF || IsSurrogate(c)) return 0;
  length = count;
  return c;
}

// The UTF-16 units of c; their count (1 or 2).
std::size_t EncodeUtf16(char32_t c, char16_t* units) {
  if (c < 0x10000) {
    units[0] = static_cast<char16_t>(c);
    return 1;
  }
  c -= 0x10000;
  units[0] = static_cast<char16_t>(0xD800 + (c >> 10));
  units[1] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  return 2;
}

// The UTF-8 bytes of c; their count (1 to 4).
std::size_t EncodeUtf8(char32_t c, char* bytes) {
  if (c < 0x80) {
    bytes[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | c >> 6);
    bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | c >> 12);
    bytes[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  bytes[0] = static_cast<char>(0xF0 | c >> 18);
  bytes[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
  bytes[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
  bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

void AppendUtf16(char32_t c, std::u16string& out) {
  char16_t units[2];
  out.append(units, EncodeUtf16(c, units));
}

void AppendUtf8(char32_t c, std::string& out) {
  char bytes[4];
  out.append(bytes, EncodeUtf8(c, bytes));
}

// The code point at text[at] (a pair of surrogates taken together), and its
// length in units; length 0 for a surrogate without its partner.
char32_t DecodeOneUtf16(std::u16string_view text, std::size_t at, std::size_t& length) {
  const char32_t c = text[at];
  if (c >= 0xD800 && c <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 &&
      text[at + 1] <= 0xDFFF) {
    length = 2;
    return 0x10000 + ((c - 0xD800) << 10) + (text[at + 1] - 0xDC00);
  }
  length = IsSurrogate(c) ? 0 : 1;
  return c;
}

// Both conversions from UTF-8; invalid bytes are refused, or replaced one by
// one.
bool FromUtf8(std::string_view text, std::u16string& out, bool replace) {
  out.clear();
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length;
    const char32_t c = DecodeOne(text, at, length);
    if (length == 0) {
      if (!replace) {
        out.clear();
        return false;
      }
      out.push_back(static_cast<char16_t>(kReplacement));
      ++at;
      continue;
    }
    AppendUtf16(c, out);
    at += length;
  }
  return true;
}

}  // namespace

bool Utf8ToUtf16(std::string_view text, std::u16string& out) { return FromUtf8(text, out, false); }

std::u16string Utf8ToUtf16ForDisplay(std::string_view text) {
  std::u16string out;
  FromUtf8(text, out, true);
  return out;
}

bool Utf16ToUtf8(std::u16string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size() * 3);
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length;
    const char32_t c = DecodeOneUtf16(text, at, length);
    if (length == 0) {
      out.clear();
      return false;
    }
    AppendUtf8(c, out);
    at += length;
  }
  return true;
}

std::size_t Utf8ToUtf16ForDisplay(std::string_view text, char16_t* out, std::size_t capacity) {
  if (capacity == 0) return 0;
  std::size_t written = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length;
    char32_t c = DecodeOne(text, at, length);
    if (length == 0) {
      c = kReplacement;
      length = 1;
    }
    char16_t units[2];
    const std::size_t count = EncodeUtf16(c, units);
    if (written + count > capacity - 1) break;
    for (std::size_t i = 0; i < count; ++i) out[written++] = units[i];
    at += length;
  }
  out[written] = u'\0';
  return written;
}

bool Utf16ToUtf8(std::u16string_view text, char* out, std::size_t capacity) {
  std::size_t written = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length;
    const char32_t c = DecodeOneUtf16(text, at, length);
    char bytes[4];
    const std::size_t count = length == 0 ? 0 : EncodeUtf8(c, bytes);
    if (count == 0 || written + count > capacity - 1) {
      if (capacity > 0) out[0] = '\0';
      return false;
    }
    for (std::size_t i = 0; i < count; ++i) out[written++] = bytes[i];
    at += length;
  }
  if (capacity == 0) return false;
  out[written] = '\0';
  return true;
}

}  // namespace platform
