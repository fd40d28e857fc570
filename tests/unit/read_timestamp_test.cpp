#include "convert/read_timestamp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

TEST(FixedOffsetZone, WritesTheDesignatorFromTheOffsetHours) {
  struct Case {
    std::int64_t hours;
    std::string_view designator;
  };
  const Case cases[] = {
      {0, "Z"},
      {-5, "-05:00"},
      {1, "+01:00"},
      {10, "+10:00"},
      {-12, "-12:00"},
      {99, "+99:00"},
      {100, "+100:00"},
      {-100, "-100:00"},
      {std::numeric_limits<std::int64_t>::max(), "+9223372036854775807:00"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hours);
    convert::FixedOffsetZone zone = convert::buildZone(c.hours);
    EXPECT_EQ(zone.designator(), c.designator);
  }
  EXPECT_EQ(convert::FixedOffsetZone{}.designator(), "Z");
}

// What each way of reading makes of a value: the date and time, or none.
std::optional<std::string> generalDateTime(std::string_view value) {
  char out[convert::kReadDateTimeSize];
  if (!convert::writeGeneralReadDateTime(out, value)) return std::nullopt;
  return std::string(out, sizeof out);
}

std::optional<std::string> usualDateTime(std::string_view value) {
  char out[convert::kReadDateTimeSize];
  if (!convert::writeUsualReadDateTime(out, value)) return std::nullopt;
  return std::string(out, sizeof out);
}

TEST(ReadTimestamp, RearrangesAValidValue) {
  struct Case {
    std::string_view value;
    std::int64_t hours;
    std::string_view expected;
    bool usualShape = true;  // read by the usual form too
  };
  const Case cases[] = {
      {"03-15-2024 07:08:09", -5, "2024-03-15T07:08:09-05:00"},
      {"12-31-1999 23:59:59", 0, "1999-12-31T23:59:59Z"},
      {"01-01-2024 00:00:00", 10, "2024-01-01T00:00:00+10:00"},
      {"01-01-2024 00:00:00", 100, "2024-01-01T00:00:00+100:00"},
      {"03-15-2024 7:08:09", -5, "2024-03-15T07:08:09-05:00"},
      {"03-15-2024 0:00:00", 1, "2024-03-15T00:00:00+01:00"},
      {"03-15-2024     07:08:09", -5, "2024-03-15T07:08:09-05:00", false},
      {"03-15-2024    7:08:09", -5, "2024-03-15T07:08:09-05:00", false},
      {"03-15-2024   7:08:09", -5, "2024-03-15T07:08:09-05:00"},
      {"03-15-2024   17:08:09.123456789", 0, "2024-03-15T17:08:09Z"},
      {"03-15-2024  7:08:09.5", 0, "2024-03-15T07:08:09Z"},
      {"03-15-2024 07:08:09.999", 0, "2024-03-15T07:08:09Z"},
      {"03-15-2024 07:08:09.0", 0, "2024-03-15T07:08:09Z"},
      {"03-15-2024 07:08:09.999999999", 0, "2024-03-15T07:08:09Z"},
      {"03-15-2024 07:08:09.0999999999", 0, "2024-03-15T07:08:09Z", false},
      {"03-15-2024 07:08:09.00000000000000000000000001", 0, "2024-03-15T07:08:09Z", false},
      {"02-29-2024 12:00:00", 0, "2024-02-29T12:00:00Z"},
      {"02-29-2000 12:00:00", 0, "2000-02-29T12:00:00Z"},
      {"02-29-0000 12:00:00", 0, "0000-02-29T12:00:00Z"},
      {"02-28-2023 12:00:00", 0, "2023-02-28T12:00:00Z"},
      {"01-31-2023 01:02:03", 0, "2023-01-31T01:02:03Z"},
      {"04-30-2023 01:02:03", 0, "2023-04-30T01:02:03Z"},
      {"12-31-9999 23:59:59", 14, "9999-12-31T23:59:59+14:00"},
      {"01-01-0001 00:00:00", -14, "0001-01-01T00:00:00-14:00"},
      {"06-01-2024 12:00:00", std::numeric_limits<std::int64_t>::min(),
       "2024-06-01T12:00:00-9223372036854775808:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    convert::FixedOffsetZone zone = convert::buildZone(c.hours);
    std::optional<convert::TimestampText> text = convert::convertReadTimestamp(c.value, zone);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->view(), c.expected);
    // The general reading alone reads every case the same; the usual one
    // reads its shapes the same and leaves the rest.
    const std::string dateTime(c.expected.substr(0, convert::kReadDateTimeSize));
    EXPECT_EQ(generalDateTime(c.value), dateTime);
    EXPECT_EQ(usualDateTime(c.value), c.usualShape ? std::optional(dateTime) : std::nullopt);
  }
}

TEST(ReadTimestamp, RefusesAnInvalidValue) {
  const std::string_view cases[] = {
      "",
      "03-15-2024 07:08:09.1000000000",
      "03-15-2024 07:08:09.99999999999999999999999",
      "03-15-2024 07:08:09.",
      "03-15-2024 07:08:09..5",
      "03-15-2024 07:08:09.5x",
      "03-15-2024 07:08:09,5",
      "02-29-2023 12:00:00",
      "02-29-1900 12:00:00",
      "02-30-2024 12:00:00",
      "04-31-2024 12:00:00",
      "00-10-2024 12:00:00",
      "13-10-2024 12:00:00",
      "03-00-2024 12:00:00",
      "03-32-2024 12:00:00",
      "03-15-2024 24:00:00",
      "03-15-2024 23:60:00",
      "03-15-2024 23:59:60",
      "3-15-2024 07:08:09",
      "03-5-2024 07:08:09",
      "03-15-24 07:08:09",
      "03-15-20245 07:08:09",
      "2024-03-15 07:08:09",
      "03/15/2024 07:08:09",
      "03-15-2024 07:08",
      "03-15-2024 07:08:",
      "03-15-2024 07:8:09",
      "03-15-2024 07:08:9",
      "03-15-2024 123:08:09",
      "03-15-2024 :08:09",
      "03-15-2024 -7:08:09",
      "03-15-2024 07:08:09 PM",
      "03-15-2024 07:08:09\t",
      "03-15-2024 07:08:09Z",
      "03-15-2024 07:08:09 ",
      " 03-15-2024 07:08:09",
      "03-15-202407:08:09",
      "03-15-2024\t07:08:09",
      "03-15-2024T07:08:09",
      "+3-15-2024 07:08:09",
      "03-15-2024 \xD9\xA7:08:09",
      std::string_view("03-15-2024 07:08:09\0", 20),
  };
  for (std::string_view value : cases) {
    SCOPED_TRACE(value);
    EXPECT_FALSE(convert::convertReadTimestamp(value, convert::buildZone(-6)));
    EXPECT_EQ(generalDateTime(value), std::nullopt);
    EXPECT_EQ(usualDateTime(value), std::nullopt);
  }
}

// The usual shapes against the general reading: every month's last days in
// leap and other years, every hour and the limits of minutes and seconds,
// with one to three spaces before a hour of one or two digits, and
// fractions of every size the usual form reads.
TEST(ReadTimestamp, UsualShapesReadAsTheGeneralReadingDoes) {
  int accepted = 0;
  for (int month = 0; month <= 13; ++month) {
    for (int day : {0, 1, 28, 29, 30, 31, 32}) {
      for (const char* year : {"2024", "2023", "1900", "2000", "0000", "9999"}) {
        for (int hour : {0, 7, 9, 10, 19, 20, 23, 24, 29, 30}) {
          for (const char* minuteAndSecond : {"00:00", "59:59", "60:00", "00:60", "08:09"}) {
            for (const char* spaces : {" ", "  ", "   "}) {
              for (const char* fraction : {"", ".5", ".123456789"}) {
                for (bool twoDigitHour : {true, false}) {
                  char date[16];
                  std::snprintf(date, sizeof date, "%02d-%02d-%s", month, day, year);
                  char hourText[8];
                  if (twoDigitHour) {
                    std::snprintf(hourText, sizeof hourText, "%02d", hour);
                  } else {
                    std::snprintf(hourText, sizeof hourText, "%d", hour);
                  }
                  const std::string value =
                      std::string(date) + spaces + hourText + ":" + minuteAndSecond + fraction;
                  SCOPED_TRACE(value);
                  const std::optional<std::string> usual = usualDateTime(value);
                  EXPECT_EQ(usual, generalDateTime(value));
                  if (usual) ++accepted;
                }
              }
            }
          }
        }
      }
    }
  }
  EXPECT_GT(accepted, 100000);
}

// Every month and day of two digits the usual shapes let through (months 00
// to 19, days 00 to 39), in leap and other years: the usual form reads the
// day of a month as the general reading does, so no pair of them is
// mistaken for another.
TEST(ReadTimestamp, UsualShapesReadEveryMonthAndDayAsTheGeneralReadingDoes) {
  int accepted = 0;
  for (int month = 0; month <= 19; ++month) {
    for (int day = 0; day <= 39; ++day) {
      for (const char* year : {"2024", "2023", "2100", "2000"}) {
        char value[32];
        std::snprintf(value, sizeof value, "%02d-%02d-%s 07:08:09", month, day, year);
        SCOPED_TRACE(value);
        const std::optional<std::string> usual = usualDateTime(value);
        EXPECT_EQ(usual, generalDateTime(value));
        if (usual) ++accepted;
      }
    }
  }
  // 365 days in each of two years, 366 in the other two.
  EXPECT_EQ(accepted, 2 * 365 + 2 * 366);
}

// Every byte value at every place of values of several shapes: the usual
// form takes what the general reading takes, and nothing else.
TEST(ReadTimestamp, UsualShapesRefuseEveryWrongByte) {
  for (std::string_view base :
       {"12-31-2024 23:59:59", "02-29-2024 7:08:09", "10-09-1999 0:00:00",
        "02-29-2024   7:08:09.123456789", "10-09-1999  23:00:00.5", "01-31-2000   19:59:00"}) {
    for (std::size_t place = 0; place < base.size(); ++place) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string value(base);
        value[place] = static_cast<char>(byte);
        SCOPED_TRACE(testing::Message() << value << " (byte " << byte << " at " << place << ")");
        // A fourth space before the hour is the one way a byte leads out of
        // the usual shapes to a valid value.
        if (value.substr(10, 4) == "    ") {
          EXPECT_EQ(usualDateTime(value), std::nullopt);
          continue;
        }
        EXPECT_EQ(usualDateTime(value), generalDateTime(value));
      }
    }
  }
}

// Valid values of other shapes (more spaces, a longer fraction) and values
// too short for any are left to the general reading.
TEST(ReadTimestamp, UsualShapesLeaveOtherShapesToTheGeneralReading) {
  for (std::string_view value :
       {"03-15-2024    07:08:09", "03-15-2024    7:08:09", "03-15-2024 07:08:09.0123456789",
        "03-15-2024   23:08:09.000000000001"}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(usualDateTime(value), std::nullopt);
    EXPECT_NE(generalDateTime(value), std::nullopt);
  }
  for (std::string_view value : {"03-15-2024 07:08:0", "", "0", "03-15-2024 7:08:0",
                                 "03-15-2024 7:08:09.", "03-15-2024 7:08"}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(usualDateTime(value), std::nullopt);
    EXPECT_EQ(generalDateTime(value), std::nullopt);
  }
}

// The row writing leaves the datetime column untested for quotes: whatever
// clock reading or zone makes it, it holds digits, '-', ':', 'T', '+' and 'Z'
// only, and begins with a digit or '-'.
TEST(TimestampText, HoldsNoByteThatCouldNeedQuotes) {
  constexpr std::int64_t kLow = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kHigh = std::numeric_limits<std::int64_t>::max();
  constexpr int kLowInt = std::numeric_limits<int>::min();
  const os::LocalTime clocks[] = {
      {2024, 7, 4, 9, 5, 3, -5 * 3600},
      {kLow, kLowInt, kLowInt, kLowInt, kLowInt, kLowInt, kLow},
      {kHigh, 99, -1, 123, -59, 61, kHigh},
      {-1, 0, 0, 0, 0, 0, 1},
  };
  std::vector<std::string> texts;
  for (const os::LocalTime& clock : clocks)
    texts.emplace_back(convert::localTimeText(clock).view());
  for (std::int64_t hours : {kLow, std::int64_t{-5}, std::int64_t{0}, std::int64_t{14}, kHigh}) {
    std::optional<convert::TimestampText> text =
        convert::convertReadTimestamp("02-29-2024 7:08:09.5", convert::buildZone(hours));
    ASSERT_TRUE(text);
    texts.emplace_back(text->view());
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(text.front() == '-' || (text.front() >= '0' && text.front() <= '9'));
    EXPECT_EQ(text.find_first_not_of("0123456789-:T+Z"), std::string::npos);
  }
}

TEST(LocalTimeText, MarksTheClockReadingWithItsOwnOffset) {
  struct Case {
    std::int64_t offsetSeconds;
    std::string_view expected;
  };
  const Case cases[] = {
      {-5 * 3600, "2024-07-04T09:05:03-05:00"},
      {5 * 3600 + 30 * 60, "2024-07-04T09:05:03+05:30"},
      {0, "2024-07-04T09:05:03Z"},
      {-(3 * 3600 + 30 * 60), "2024-07-04T09:05:03-03:30"},
      {14 * 3600, "2024-07-04T09:05:03+14:00"},
      {45, "2024-07-04T09:05:03+00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offsetSeconds);
    const os::LocalTime time{2024, 7, 4, 9, 5, 3, c.offsetSeconds};
    EXPECT_EQ(convert::localTimeText(time).view(), c.expected);
  }
}

// A clock reading far out of the usual ranges (no clock gives one, but the
// type allows it) is written whole, never cut at the text's capacity.
TEST(LocalTimeText, WritesTheWidestReadingWhole) {
  constexpr std::int64_t kLow = std::numeric_limits<std::int64_t>::min();
  constexpr int kLowInt = std::numeric_limits<int>::min();
  const os::LocalTime time{kLow, kLowInt, kLowInt, kLowInt, kLowInt, kLowInt, kLow};
  EXPECT_EQ(convert::localTimeText(time).view(),
            "-9223372036854775808--2147483648--2147483648T-2147483648:-2147483648:-2147483648"
            "-2562047788015215:30");
}

}  // namespace
