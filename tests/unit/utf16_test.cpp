#include "os/utf16.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

using os::utf16ToUtf8;
using os::utf8ToUtf16;

std::string hexOf(std::u16string_view text) {
  std::string out;
  for (const char16_t unit : text) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%04X ", static_cast<unsigned>(unit));
    out += buffer;
  }
  return out;
}

struct RoundTripCase {
  std::u16string_view utf16;
  std::string_view utf8;
};

// Each UTF-16 text with its UTF-8 form; both directions are checked.
constexpr RoundTripCase roundTripCases[] = {
    {u"", ""},
    {u"R1.DAT", "R1.DAT"},
    {std::u16string_view(u"\0", 1), std::string_view("\0", 1)},
    {u"\u007F\u0080", "\x7F\xC2\x80"},
    {u"\u00E9t\u00E9.dat", "\xC3\xA9t\xC3\xA9.dat"},
    {u"\u07FF\u0800", "\xDF\xBF\xE0\xA0\x80"},
    {u"\u20AC\uFFFD\uFFFF", "\xE2\x82\xAC\xEF\xBF\xBD\xEF\xBF\xBF"},
    // Supplementary characters: a surrogate pair is one four-byte sequence.
    {u"\U0001F600", "\xF0\x9F\x98\x80"},
    {u"\U00010000", "\xF0\x90\x80\x80"},
    {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
    {u"a\U0001F600b\u00E9",
     "a\xF0\x9F\x98\x80"
     "b\xC3\xA9"},
    // Unpaired surrogates: three bytes each, wherever they stand.
    {u"\xD800", "\xED\xA0\x80"},
    {u"\xDBFF", "\xED\xAF\xBF"},
    {u"\xDC00", "\xED\xB0\x80"},
    {u"\xDFFF", "\xED\xBF\xBF"},
    {u"a\xD800.dat", "a\xED\xA0\x80.dat"},
    {u"a\xDC00.dat", "a\xED\xB0\x80.dat"},
    // A low surrogate before a high one pairs with nothing.
    {u"\xDC00\xD800", "\xED\xB0\x80\xED\xA0\x80"},
    // Two high surrogates, then a low one: the second high pairs with it.
    {u"\xD800\xD83D\xDE00", "\xED\xA0\x80\xF0\x9F\x98\x80"},
    {u"\xD800\U0001F600\xDFFF", "\xED\xA0\x80\xF0\x9F\x98\x80\xED\xBF\xBF"},
};

TEST(Utf16, ConvertsBothWaysAndRoundTrips) {
  for (const RoundTripCase& c : roundTripCases) {
    SCOPED_TRACE("utf-16: " + hexOf(c.utf16));
    EXPECT_EQ(utf16ToUtf8(c.utf16), c.utf8);
    EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16);
    EXPECT_EQ(utf8ToUtf16(utf16ToUtf8(c.utf16)), c.utf16);
  }
}

TEST(Utf16, EveryLoneCodeUnitRoundTrips) {
  for (std::size_t unit = 0; unit <= 0xFFFF; ++unit) {
    const std::u16string text{u'<', static_cast<char16_t>(unit), u'>'};
    const std::u16string back = utf8ToUtf16(utf16ToUtf8(text));
    if (back != text) {
      ADD_FAILURE() << "code unit " << std::hex << unit << " came back as " << hexOf(back);
    }
  }
}

struct DecodeCase {
  std::string_view utf8;
  std::u16string_view utf16;
};

// UTF-8 that no UTF-16 text converts to: invalid bytes become U+FFFD one for
// one, and decoding goes on right after the byte that failed.
constexpr DecodeCase decodeCases[] = {
    {"\x80", u"\uFFFD"},
    {"a\xBF"
     "b",
     u"a\uFFFDb"},
    {"\xFF\xFE", u"\uFFFD\uFFFD"},
    {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong "/"
    {"\xC1\xBF", u"\uFFFD\uFFFD"},                      // overlong
    {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},            // overlong "/"
    {"\xF0\x80\x80\xAF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // overlong "/"
    {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
    {"\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"\xC3", u"\uFFFD"},  // cut off at the end
    {"\xE2\x82", u"\uFFFD\uFFFD"},
    {"\xF0\x9F\x98", u"\uFFFD\uFFFD\uFFFD"},
    {"\xE2\x82"
     "A",
     u"\uFFFD\uFFFDA"},  // cut off by a plain character
    {"\xC3"
     "\xC3\xA9",
     u"\uFFFD\u00E9"},  // a new sequence starts in it
    // A pair written as two three-byte sequences gives the two code units,
    // which make up the character they stand for.
    {"\xED\xA0\xBD\xED\xB8\x80", u"\U0001F600"},
};

TEST(Utf16, ReplacesInvalidUtf8ByteByByte) {
  for (const DecodeCase& c : decodeCases) {
    SCOPED_TRACE("expected utf-16: " + hexOf(c.utf16));
    EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16);
  }
}

TEST(Utf16, SixByteSurrogatePairComesBackInItsFourByteForm) {
  const std::u16string decoded = utf8ToUtf16("\xED\xA0\xBD\xED\xB8\x80");
  EXPECT_EQ(utf16ToUtf8(decoded), "\xF0\x9F\x98\x80");
}

}  // namespace
