// UTF-8 and UTF-16, for hosts whose system interface takes UTF-16 while the
// launcher keeps its paths as UTF-8 byte strings. Strict both ways: a path
// that does not convert exactly is refused, never passed on half-converted.
// Pure string work, the same on every host.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// False, with out empty, when text is not valid UTF-8 (a stray or missing
// continuation byte, an overlong form, a surrogate, a value above U+10FFFF).
bool Utf8ToUtf16(std::string_view text, std::u16string& out);

// False, with out empty, when text holds a surrogate without its partner.
bool Utf16ToUtf8(std::u16string_view text, std::string& out);

// For showing text: like Utf8ToUtf16, but every byte that does not start a
// valid sequence becomes U+FFFD.
std::u16string Utf8ToUtf16ForDisplay(std::string_view text);

// The same two into a fixed buffer, for texts that must come out when memory
// has run out (the report of a failure): nothing is allocated.
// Utf8ToUtf16ForDisplay writes at most capacity - 1 units and a zero (capacity
// at least 1); a character that does not fit whole ends the text. Returns the
// units written.
std::size_t Utf8ToUtf16ForDisplay(std::string_view text, char16_t* out, std::size_t capacity);
// False, with out empty, when text holds a surrogate without its partner or
// does not fit in capacity bytes with its zero.
bool Utf16ToUtf8(std::u16string_view text, char* out, std::size_t capacity);

}  // namespace platform
