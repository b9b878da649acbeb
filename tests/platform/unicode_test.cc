// UTF-8 and UTF-16 at the edge of a wide-character host: every kind of
// character goes there and back unchanged, and text that is not valid is
// refused as a whole.
#include "platform/unicode.h"

#include <algorithm>
#include <string>

#include "gtest/gtest.h"

namespace {

// Each case goes both ways through the growing strings and then through the fixed buffers, so both
// overloads are checked on every length of sequence, from the empty string to four-byte characters
// that become surrogate pairs.
TEST(UnicodeTest, RoundTripsEveryKindOfCharacter) {
  const struct {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"empty", "", u""},
      {"ASCII", "C:\\Temp\\Inst-Setup_Velmora9_Win64", u"C:\\Temp\\Inst-Setup_Velmora9_Win64"},
      {"Latin-1", "M\xC3\xBC" "ller \xC3\x9F\xC3\xA9", u"M\u00FCller \u00DF\u00E9"},
      {"Polish", "\xC5\x81ukasz \xC5\x82\xC4\x85", u"\u0141ukasz \u0142\u0105"},
      {"Turkish", "Bar\xC4\xB1\xC5\x9F \xC4\x9F", u"Bar\u0131\u015F \u011F"},
      {"CJK", "\xE5\xBC\xA0\xE4\xBC\x9F", u"\u5F20\u4F1F"},
      {"beyond the basic plane", "\xF0\x9F\x98\x80 \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF",
       u"\U0001F600 \U00010000 \U0010FFFF"},
      {"edges of each length", std::string("\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF", 11),
       u"\u007F\u0080\u07FF\u0800\uFFFF"},
  };
  for (const auto& c : cases) {
    std::u16string wide;
    ASSERT_TRUE(platform::Utf8ToUtf16(c.utf8, wide)) << c.name;
    EXPECT_EQ(wide, c.utf16) << c.name;
    std::string back;
    ASSERT_TRUE(platform::Utf16ToUtf8(wide, back)) << c.name;
    EXPECT_EQ(back, c.utf8) << c.name;

    // The same into fixed buffers with room to spare.
    char16_t units[64];
    // The display form returns the number of units written, not counting the zero it puts after
    // them; 64 units leave room for the longest case.
    EXPECT_EQ(platform::Utf8ToUtf16ForDisplay(c.utf8, units, 64), c.utf16.size()) << c.name;
    // Building the string from the bare pointer reads up to the first zero, so this also checks
    // that the terminator sits right after the last unit.
    EXPECT_EQ(std::u16string(units), c.utf16) << c.name;
    char bytes[64];
    ASSERT_TRUE(platform::Utf16ToUtf8(c.utf16, bytes, 64)) << c.name;
    EXPECT_EQ(std::string(bytes), c.utf8) << c.name;
  }
}

TEST(UnicodeTest, InvalidTextIsRefusedWhole) {
  const struct {
    const char* name;
    std::string utf8;
  } invalid[] = {
      {"lone continuation byte", "ab\x80" "cd"},
      {"lead without continuation", "ab\xC5"},
      {"cut-short three bytes", "\xE5\xBC"},
      {"lead followed by ASCII", "\xE5" "ab"},
      {"overlong slash", "\xC0\xAF"},
      {"overlong three bytes", "\xE0\x80\xAF"},
      {"overlong four bytes", "\xF0\x80\x80\xAF"},
      {"surrogate", "\xED\xA0\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80"},
      {"invalid lead", "\xFF"},
      {"Latin-1 byte", "M\xFCller"},
  };
  // A strict conversion that fails empties its output, so the text put there beforehand must be
  // gone rather than kept or partly overwritten.
  for (const auto& c : invalid) {
    std::u16string wide = u"left over";
    EXPECT_FALSE(platform::Utf8ToUtf16(c.utf8, wide)) << c.name;
    EXPECT_TRUE(wide.empty()) << c.name;
  }

  // Unpaired surrogates in three places: a high one between letters, a low one alone, and a high
  // one at the very end with nothing after it to pair with.
  for (const std::u16string& unpaired :
       {std::u16string(u"a") + char16_t(0xD800) + u"b", std::u16string(1, char16_t(0xDC00)),
        std::u16string(u"x") + char16_t(0xDBFF)}) {
    std::string narrow = "left over";
    EXPECT_FALSE(platform::Utf16ToUtf8(unpaired, narrow));
    EXPECT_TRUE(narrow.empty());
    char bytes[16] = "left over";
    EXPECT_FALSE(platform::Utf16ToUtf8(unpaired, bytes, sizeof bytes));
    EXPECT_STREQ(bytes, "");
  }
}

TEST(UnicodeTest, TextForDisplayReplacesWhatIsInvalid) {
  EXPECT_EQ(platform::Utf8ToUtf16ForDisplay("M\xFCller \xE5\xBC\xA0"), u"M\uFFFDller \u5F20");
  // The cut-short sequence gives two replacement characters here, one for each of its two bytes.
  EXPECT_EQ(platform::Utf8ToUtf16ForDisplay("\xE5\xBC"), u"\uFFFD\uFFFD");
  char16_t units[16];
  // Eight units: M, one replacement, l, l, e, r, the space and the CJK character.
  EXPECT_EQ(platform::Utf8ToUtf16ForDisplay("M\xFCller \xE5\xBC\xA0", units, 16), 8u);
  EXPECT_EQ(std::u16string(units), u"M\uFFFDller \u5F20");
}

// Fixed buffers (for the report when memory has run out) take what fits
// whole, end in a zero, and never write beyond their capacity.
TEST(UnicodeTest, FixedBuffersTakeWhatFitsWhole) {
  const std::string text = "a\xF0\x9F\x98\x80" "b";  // "a", a surrogate pair, "b"
  const std::u16string wide = u"a\U0001F600b";
  const struct {
    std::size_t capacity;
    std::u16string units;  // of text
    bool fits;             // wide into capacity bytes
  } cases[] = {{1, u"", false}, {2, u"a", false}, {3, u"a", false}, {4, u"a\U0001F600", false},
               {5, u"a\U0001F600b", false}, {6, u"a\U0001F600b", false},
               {7, u"a\U0001F600b", true}};
  // The text is four UTF-16 units (a, a surrogate pair, b) and six UTF-8 bytes. After room for the
  // zero, capacity 3 still holds only "a" because the pair goes in whole or not at all, and only
  // capacity 7 holds all six bytes, which is why fits is true just there.
  for (const auto& c : cases) {
    char16_t units[8];
    // Filling with '#' makes any write past the capacity show up in the check on
    // units[c.capacity].
    std::fill(units, units + 8, u'#');
    const std::size_t length = platform::Utf8ToUtf16ForDisplay(text, units, c.capacity);
    EXPECT_EQ(std::u16string(units, length), c.units) << c.capacity;
    EXPECT_EQ(units[length], u'\0') << c.capacity;
    EXPECT_EQ(units[c.capacity], u'#') << c.capacity;

    char bytes[8];
    std::fill(bytes, bytes + 8, '#');
    EXPECT_EQ(platform::Utf16ToUtf8(wide, bytes, c.capacity), c.fits) << c.capacity;
    // A conversion that does not fit leaves an empty string, not the part that would have fitted.
    EXPECT_EQ(std::string(bytes), c.fits ? text : "") << c.capacity;
    EXPECT_EQ(bytes[c.capacity], '#') << c.capacity;
  }
}

}  // namespace
