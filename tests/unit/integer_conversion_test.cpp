/*
 * Checks run::convertInteger against two tables: texts that must give a signed 64-bit value, and
 * texts that must be refused with an exact message. Together they fix the rules: an optional sign,
 * then a prefix that picks the base, then digits, with no blanks or separators anywhere. A refusal
 * is either bad syntax or a value out of range, and the fault met first from the left decides
 * which.
 */
#include "run/integer_conversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string_view>

namespace {

// Taken from numeric_limits because the lowest value cannot be written as a plain literal:
// 9223372036854775808 does not fit the type before the minus is applied.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

TEST(IntegerConversion, AcceptsEachBaseAndSign) {
  struct Case {
    std::string_view text;
    std::int64_t value;
  };
  // A leading 0 means octal, so "010" is 8 and "0777" is 7*64 + 7*8 + 7 = 511. The limits are
  // tried in all three bases, and the negative side reaches one further: 0x8000000000000000 is
  // accepted with a minus alone. Leading zeros do not count towards overflow, however many there
  // are.
  const Case cases[] = {
      {"0", 0},
      {"-0", 0},
      {"+0", 0},
      {"00", 0},
      {"3", 3},
      {"+3", 3},
      {"-5", -5},
      {"14", 14},
      {"010", 8},
      {"-010", -8},
      {"0777", 511},
      {"0x1F", 31},
      {"0X1f", 31},
      {"0xaBcD", 0xabcd},
      {"-0x10", -16},
      {"+0x0", 0},
      {"0x00000000000000000000001", 1},
      {"9223372036854775807", kMax},
      {"-9223372036854775808", kMin},
      {"0x7fffffffffffffff", kMax},
      {"-0x8000000000000000", kMin},
      {"0777777777777777777777", kMax},
      {"-01000000000000000000000", kMin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    util::Result<std::int64_t> converted = run::convertInteger(c.text);
    // Must be an ASSERT, since the next line reads the value, which a refusal does not have.
    ASSERT_TRUE(converted.has_value()) << converted.error().text;
    EXPECT_EQ(*converted, c.value);
  }
}

TEST(IntegerConversion, RefusesWithTheFirstFaultAsReason) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // "08" fails because the 0 has already chosen octal, and "0b1" because b is no octal digit. The
  // message quotes the input with escapes: a real tab appears as a backslash and a t, while the
  // two-byte digit stays as it is and so needs an ordinary string instead of a raw one.
  const Case cases[] = {
      {"", R"(int64: parsing "": invalid syntax)"},
      {"+", R"(int64: parsing "+": invalid syntax)"},
      {"-", R"(int64: parsing "-": invalid syntax)"},
      {"08", R"(int64: parsing "08": invalid syntax)"},
      {"09", R"(int64: parsing "09": invalid syntax)"},
      {"0x", R"(int64: parsing "0x": invalid syntax)"},
      {"0X", R"(int64: parsing "0X": invalid syntax)"},
      {"-0x", R"(int64: parsing "-0x": invalid syntax)"},
      {"0xg", R"(int64: parsing "0xg": invalid syntax)"},
      {"0x-1", R"(int64: parsing "0x-1": invalid syntax)"},
      {"0b1", R"(int64: parsing "0b1": invalid syntax)"},
      {"0o7", R"(int64: parsing "0o7": invalid syntax)"},
      {"1f", R"(int64: parsing "1f": invalid syntax)"},
      {"1.5", R"(int64: parsing "1.5": invalid syntax)"},
      {" 1", R"(int64: parsing " 1": invalid syntax)"},
      {"1 ", R"(int64: parsing "1 ": invalid syntax)"},
      {"1_000", R"(int64: parsing "1_000": invalid syntax)"},
      {"--1", R"(int64: parsing "--1": invalid syntax)"},
      {"+-1", R"(int64: parsing "+-1": invalid syntax)"},
      {"1\t", R"(int64: parsing "1\t": invalid syntax)"},
      {"\"5\"", R"(int64: parsing "\"5\"": invalid syntax)"},
      {"\xd9\xa3", "int64: parsing \"\xd9\xa3\": invalid syntax"},  // ARABIC-INDIC DIGIT THREE
      {"9223372036854775808", R"(int64: parsing "9223372036854775808": value out of range)"},
      {"-9223372036854775809", R"(int64: parsing "-9223372036854775809": value out of range)"},
      {"0x8000000000000000", R"(int64: parsing "0x8000000000000000": value out of range)"},
      {"18446744073709551615", R"(int64: parsing "18446744073709551615": value out of range)"},
      {"18446744073709551616", R"(int64: parsing "18446744073709551616": value out of range)"},
      {"-0x10000000000000000", R"(int64: parsing "-0x10000000000000000": value out of range)"},
      // The magnitude overflows before the bad character is reached...
      {"99999999999999999999x", R"(int64: parsing "99999999999999999999x": value out of range)"},
      // ...but here the bad character comes first.
      {"1x99999999999999999999", R"(int64: parsing "1x99999999999999999999": invalid syntax)"},
      // The magnitude still fits in 64 unsigned bits when the bad character
      // comes, so the signed range is never checked.
      {"18446744073709551615x", R"(int64: parsing "18446744073709551615x": invalid syntax)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    util::Result<std::int64_t> converted = run::convertInteger(c.text);
    ASSERT_FALSE(converted.has_value()) << *converted;
    // The full text is compared, so a change to the wording or the quoting fails here as much as a
    // wrong reason.
    EXPECT_EQ(converted.error().text, c.error);
  }
}

}  // namespace
