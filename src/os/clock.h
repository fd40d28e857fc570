#pragma once

#include <cstdint>

namespace os {

// A wall-clock reading as seen in one zone, whole seconds.
struct LocalTime {
  std::int64_t year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::int64_t offsetSeconds = 0;  // east of UTC, daylight saving included
};

// The current time in the machine's local zone. The zone is taken once per
// process, on first use, and is safe to ask from many threads at once; a
// system that cannot say its zone gives UTC.
LocalTime localNow();

}  // namespace os
