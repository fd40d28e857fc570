#include "os/clock.h"

#include <time.h>

#include <mutex>

namespace os {

LocalTime localNow() {
  // The zone is read from the environment (TZ) or the system once per process.
  static std::once_flag zoneSetUp;
  std::call_once(zoneSetUp, [] { tzset(); });

  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm fields{};
  if (localtime_r(&now.tv_sec, &fields) == nullptr) gmtime_r(&now.tv_sec, &fields);
  return LocalTime{
      .year = fields.tm_year + std::int64_t{1900},
      .month = fields.tm_mon + 1,
      .day = fields.tm_mday,
      .hour = fields.tm_hour,
      .minute = fields.tm_min,
      .second = fields.tm_sec,
      .offsetSeconds = fields.tm_gmtoff,
  };
}

}  // namespace os
