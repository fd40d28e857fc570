#include "run/quoted_form.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "run/unicode_printable.h"

namespace {

struct QuoteCase {
  std::string_view text;
  std::string_view quoted;
};

void expectQuoted(const QuoteCase& c) {
  SCOPED_TRACE(testing::Message() << "text of " << c.text.size() << " bytes, expected "
                                  << c.quoted);
  std::string out = "kept ";
  run::appendQuoted(out, c.text);
  EXPECT_EQ(out, "kept " + std::string(c.quoted));
}

TEST(QuotedForm, QuotesAndBackslashesGetABackslash) {
  const QuoteCase cases[] = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {" ", R"(" ")"},
      {R"(a"b)", R"("a\"b")"},
      {R"(F:\Users\TARVIK\AMR)", R"("F:\\Users\\TARVIK\\AMR")"},
      {R"(\\")", R"("\\\\\"")"},
      {"'`~!@#$%^&*()_+-=[]{}|;:,.<>/?", R"("'`~!@#$%^&*()_+-=[]{}|;:,.<>/?")"},
  };
  for (const QuoteCase& c : cases) expectQuoted(c);
}

TEST(QuotedForm, ControlCharactersAreEscaped) {
  const QuoteCase cases[] = {
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string_view("\0", 1), R"("\x00")"},
      {"\x01", R"("\x01")"},
      {"\x1b[0m", R"("\x1b[0m")"},
      {"\x1f", R"("\x1f")"},
      {"\x7f", R"("\u007f")"},
      {"1\t", R"("1\t")"},
      // C1 controls are two-byte UTF-8, and not printable.
      {"\xc2\x80", R"("\u0080")"},
      {"\xc2\x9f", R"("\u009f")"},
  };
  for (const QuoteCase& c : cases) expectQuoted(c);
}

TEST(QuotedForm, PrintableUnicodeStandsInUtf8) {
  const QuoteCase cases[] = {
      {"\xc3\xa9t\xc3\xa9", "\"\xc3\xa9t\xc3\xa9\""},        // été
      {"e\xcc\x81", "\"e\xcc\x81\""},                        // combining acute (Mn)
      {"\xe4\xb8\xad", "\"\xe4\xb8\xad\""},                  // CJK ideograph
      {"\xea\xb0\x80", "\"\xea\xb0\x80\""},                  // Hangul syllable
      {"\xc2\xbd\xe2\x82\xac", "\"\xc2\xbd\xe2\x82\xac\""},  // ½ € (No, Sc)
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},                  // U+FFFD itself (So)
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},          // U+1F600 (So)
      {"\xf0\xa0\x80\x80", "\"\xf0\xa0\x80\x80\""},          // U+20000 (Lo)
  };
  for (const QuoteCase& c : cases) expectQuoted(c);
}

TEST(QuotedForm, NonPrintableUnicodeIsEscapedByCodePoint) {
  const QuoteCase cases[] = {
      {"\xc2\xa0", R"("\u00a0")"},              // no-break space (Zs)
      {"\xc2\xad", R"("\u00ad")"},              // soft hyphen (Cf)
      {"\xcd\xb8", R"("\u0378")"},              // unassigned
      {"\xe2\x80\xa8", R"("\u2028")"},          // line separator (Zl)
      {"\xe3\x80\x80", R"("\u3000")"},          // ideographic space (Zs)
      {"\xee\x80\x80", R"("\ue000")"},          // private use (Co)
      {"\xef\xbb\xbf", R"("\ufeff")"},          // byte order mark (Cf)
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},  // language tag (Cf)
      {"\xf3\xb0\x80\x80", R"("\U000f0000")"},  // private use plane 15
      {"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},  // the largest code point
      {"a\xc2\xa0z", R"("a\u00a0z")"},
  };
  for (const QuoteCase& c : cases) expectQuoted(c);
}

TEST(QuotedForm, EveryByteOfInvalidUtf8IsEscaped) {
  const QuoteCase cases[] = {
      {"\xff", R"("\xff")"},
      {"\x80", R"("\x80")"},                          // stray continuation byte
      {"\xe2\x82", R"("\xe2\x82")"},                  // cut short at the end
      {"\xe2\x82z", R"("\xe2\x82z")"},                // cut short by a plain byte
      {"\xc0\xaf", R"("\xc0\xaf")"},                  // overlong "/"
      {"\xc1\xbf", R"("\xc1\xbf")"},                  // overlong
      {"\xe0\x80\xaf", R"("\xe0\x80\xaf")"},          // overlong, three bytes
      {"\xf0\x80\x80\xaf", R"("\xf0\x80\x80\xaf")"},  // overlong, four bytes
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},          // surrogate U+D800
      {"\xed\xbf\xbf", R"("\xed\xbf\xbf")"},          // surrogate U+DFFF
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // U+110000
      {"\xf5\x80\x80\x80", R"("\xf5\x80\x80\x80")"},
      {"\xe4\xb8\xad\xb8", "\"\xe4\xb8\xad\\xb8\""},  // valid, then a stray byte
      {"\xe4\xe4\xb8\xad", "\"\\xe4\xe4\xb8\xad\""},  // a bad lead, then valid
      {"\xc3\"", R"("\xc3\"")"},                      // a quote cannot continue
  };
  for (const QuoteCase& c : cases) expectQuoted(c);
}

TEST(UnicodePrintable, FollowsTheGeneralCategories) {
  struct PrintableCase {
    char32_t codePoint;
    bool printable;
  };
  const PrintableCase cases[] = {
      {0x0000, false},
      {0x001F, false},
      {0x0020, true},
      {0x007E, true},
      {0x007F, false},
      {0x009F, false},
      {0x00A0, false},
      {0x00A1, true},
      {0x00AD, false},
      {0x0378, false},
      {0x2028, false},
      {0x3000, false},
      {0xD7A3, true},
      {0xD7A4, false},
      {0xD800, false},
      {0xDFFF, false},
      {0xE000, false},
      {0xF8FF, false},
      {0xFFFD, true},
      {0xFFFF, false},
      {0x1F600, true},
      {0xE0001, false},
      {0xE0100, true},
      {0xE01EF, true},
      {0xE01F0, false},
      {0x10FFFF, false},
      {0x110000, false},
      {0xFFFFFFFF, false},
      // Ends of ranges that the character database gives as First/Last pairs.
      {0x3400, true},
      {0x4DBF, true},
      {0x4E00, true},
      {0x9FFF, true},
      {0xAC00, true},
      {0x17000, true},
      {0x187F7, true},
      {0x20000, true},
      {0x2A6DF, true},
      {0x2A6E0, false},
      {0x2A700, true},
      {0x31350, true},
      {0x323AF, true},
      {0x323B0, false},
      {0xF0000, false},
      {0x10FFFD, false},
  };
  for (const PrintableCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c.codePoint));
    EXPECT_EQ(run::isPrintable(c.codePoint), c.printable);
  }
}

}  // namespace
