#include "os/clock.h"

#include <windows.h>

#include <algorithm>
#include <iterator>
#include <mutex>

#include "os/windows/local_time.h"

namespace os {

namespace {

std::int64_t ticksOf(const SYSTEMTIME& time) {
  FILETIME file;
  if (!SystemTimeToFileTime(&time, &file)) return 0;
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(file.dwHighDateTime) << 32) |
                                   file.dwLowDateTime);
}

constexpr std::int64_t kTicksPerSecond = 10'000'000;  // FILETIME counts 100 ns

// The machine's time zone, read once per process. The rules of daylight
// saving may differ from year to year, so the rules of the instant's own year
// are used; the last year asked for is kept.
class LocalZone {
 public:
  LocalZone() {
    known_ = GetDynamicTimeZoneInformation(&zone_) != TIME_ZONE_ID_INVALID;
    if (known_) fixedRules_ = rulesWithoutYear();
  }

  // The wall-clock reading of a UTC instant in this zone; false when the
  // system cannot say, and the caller stays with UTC.
  bool toLocal(const SYSTEMTIME& utc, SYSTEMTIME& local) {
    if (!known_) return false;
    TIME_ZONE_INFORMATION rules = rulesFor(utc.wYear);
    return SystemTimeToTzSpecificLocalTime(&rules, &utc, &local) != FALSE;
  }

 private:
  // The zone's rules as the system gave them, which hold for every year.
  TIME_ZONE_INFORMATION rulesWithoutYear() const {
    TIME_ZONE_INFORMATION rules{};
    rules.Bias = zone_.Bias;
    std::copy(std::begin(zone_.StandardName), std::end(zone_.StandardName), rules.StandardName);
    rules.StandardDate = zone_.StandardDate;
    rules.StandardBias = zone_.StandardBias;
    std::copy(std::begin(zone_.DaylightName), std::end(zone_.DaylightName), rules.DaylightName);
    rules.DaylightDate = zone_.DaylightDate;
    rules.DaylightBias = zone_.DaylightBias;
    return rules;
  }

  TIME_ZONE_INFORMATION rulesFor(WORD year) {
    // With daylight saving switched off by the user, the fixed rules carry
    // no daylight dates; the rules of the year would bring them back.
    if (zone_.DynamicDaylightTimeDisabled) return fixedRules_;
    std::lock_guard lock(mutex_);
    if (year != cachedYear_) {
      if (!GetTimeZoneInformationForYear(year, &zone_, &cachedRules_)) cachedRules_ = fixedRules_;
      cachedYear_ = year;
    }
    return cachedRules_;
  }

  DYNAMIC_TIME_ZONE_INFORMATION zone_{};
  bool known_ = false;
  TIME_ZONE_INFORMATION fixedRules_{};
  std::mutex mutex_;
  WORD cachedYear_ = 0;
  TIME_ZONE_INFORMATION cachedRules_{};
};

LocalZone& localZone() {
  static LocalZone zone;  // set up once, safely, on first use from any thread
  return zone;
}

}  // namespace

namespace windows {

LocalTime localTimeAt(std::int64_t utcTicks) {
  auto ticks = static_cast<std::uint64_t>(utcTicks);
  FILETIME instant{static_cast<DWORD>(ticks & 0xFFFF'FFFFu), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc;
  if (!FileTimeToSystemTime(&instant, &utc)) return LocalTime{};

  SYSTEMTIME local = utc;
  std::int64_t offsetSeconds = 0;
  if (localZone().toLocal(utc, local)) {
    offsetSeconds = (ticksOf(local) - ticksOf(utc)) / kTicksPerSecond;
  } else {
    local = utc;
  }
  return LocalTime{local.wYear,   local.wMonth,  local.wDay,   local.wHour,
                   local.wMinute, local.wSecond, offsetSeconds};
}

}  // namespace windows

LocalTime localNow() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return windows::localTimeAt(static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime));
}

}  // namespace os
