/*
 * Checks the Windows local time code by arithmetic that stands apart from it. A calendar reading
 * is turned back into seconds since 1970, its offset is subtracted, and the result must be the
 * instant that went in. Fixed instants go in as FILETIME ticks through fileTicks, while the
 * current time is bracketed by a direct reading of the system clock.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "os/clock.h"
#include "os/windows/local_time.h"

namespace {

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
  // The year is counted from March, so a leap day falls at its end; January and February belong to
  // the year before.
  year -= month <= 2 ? 1 : 0;
  // Division truncates toward zero, so a negative year is shifted first to round down: -1 gives
  // era -1, not 0.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  // The month term gives the days before a month counted from March: July is 4, and (153 * 4 + 2)
  // / 5 = 122 = 31 + 30 + 31 + 30.
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  // 2024-01-15 gives 5 * 146097 + 8720 - 719468 = 19737.
  return era * 146097 + dayOfEra - 719468;
}

// Seconds since 1970 of a wall-clock reading taken as if it were UTC.
std::int64_t wallSeconds(const os::LocalTime& t) {
  return daysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

constexpr std::int64_t secondsFrom1601To1970 = 11644473600;

std::int64_t fileTicks(std::int64_t unixSeconds) {
  return (unixSeconds + secondsFrom1601To1970) * 10'000'000;
}

// 15 January and 15 July 2024, 12:00:00 UTC.
const std::int64_t winter = daysFromCivil(2024, 1, 15) * 86400 + 12 * 3600;
const std::int64_t summer = daysFromCivil(2024, 7, 15) * 86400 + 12 * 3600;

TEST(WindowsLocalTime, WallClockLessOffsetIsTheInstant) {
  for (std::int64_t instant : {winter, summer, winter + 59, summer + 3599}) {
    SCOPED_TRACE(instant);
    os::LocalTime local = os::windows::localTimeAt(fileTicks(instant));
    EXPECT_EQ(wallSeconds(local) - local.offsetSeconds, instant);
    EXPECT_EQ(local.offsetSeconds % 60, 0);
  }
}

TEST(WindowsLocalTime, NowIsTheSystemsClockInTheLocalZone) {
  FILETIME before;
  GetSystemTimeAsFileTime(&before);
  os::LocalTime now = os::localNow();
  const std::int64_t beforeSeconds =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(before.dwHighDateTime) << 32) |
                                before.dwLowDateTime) /
          10'000'000 -
      secondsFrom1601To1970;
  const std::int64_t nowSeconds = wallSeconds(now) - now.offsetSeconds;
  EXPECT_GE(nowSeconds, beforeSeconds);
  // The first reading is cut to whole seconds and the second comes later, so a second may turn in
  // between.
  EXPECT_LE(nowSeconds, beforeSeconds + 2);
  EXPECT_EQ(now.offsetSeconds, os::windows::localTimeAt(fileTicks(nowSeconds)).offsetSeconds);
}

// Under Wine the machine's zone follows the TZ variable, so the offsets of
// known zones can be checked; elsewhere the test has nothing to compare with.
TEST(WindowsLocalTime, OffsetIsThatOfTheInstantItself) {
  struct Zone {
    const char* name;
    std::int64_t winterOffset;
    std::int64_t summerOffset;
  };
  const Zone zones[] = {
      {"America/New_York", -5 * 3600, -4 * 3600},
      {"Australia/Sydney", 11 * 3600, 10 * 3600},
      {"Asia/Kolkata", 5 * 3600 + 1800, 5 * 3600 + 1800},
      {"UTC", 0, 0},
  };
  const char* tz = std::getenv("TZ");
  for (const Zone& zone : zones) {
    if (tz == nullptr || std::string(tz) != zone.name) continue;
    // Both seasons are checked in one run, so applying today's offset to each instant would fail
    // in a zone with daylight saving time.
    EXPECT_EQ(os::windows::localTimeAt(fileTicks(winter)).offsetSeconds, zone.winterOffset);
    EXPECT_EQ(os::windows::localTimeAt(fileTicks(summer)).offsetSeconds, zone.summerOffset);
    return;
  }
  GTEST_SKIP() << "no known zone named by TZ";
}

}  // namespace
