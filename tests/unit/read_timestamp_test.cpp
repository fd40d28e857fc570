#include "convert/read_timestamp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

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

TEST(ReadTimestamp, RearrangesAValidValue) {
  struct Case {
    std::string_view value;
    std::int64_t hours;
    std::string_view expected;
  };
  const Case cases[] = {
      {"03-15-2024 07:08:09", -5, "2024-03-15T07:08:09-05:00"},
      {"12-31-1999 23:59:59", 0, "1999-12-31T23:59:59Z"},
      {"01-01-2024 00:00:00", 10, "2024-01-01T00:00:00+10:00"},
      {"01-01-2024 00:00:00", 100, "2024-01-01T00:00:00+100:00"},
      {"03-15-2024 7:08:09", -5, "2024-03-15T07:08:09-05:00"},
      {"03-15-2024 0:00:00", 1, "2024-03-15T00:00:00+01:00"},
      {"03-15-2024     07:08:09", -5, "2024-03-15T07:08:09-05:00"},
      {"03-15-2024 07:08:09.999", 0, "2024-03-15T07:08:09Z"},
      {"03-15-2024 07:08:09.0", 0, "2024-03-15T07:08:09Z"},
      {"03-15-2024 07:08:09.999999999", 0, "2024-03-15T07:08:09Z"},
      {"03-15-2024 07:08:09.0999999999", 0, "2024-03-15T07:08:09Z"},
      {"03-15-2024 07:08:09.00000000000000000000000001", 0, "2024-03-15T07:08:09Z"},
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

}  // namespace
