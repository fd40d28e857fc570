#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "os/clock.h"
#include "run/diagnostics.h"

namespace convert {

// A fixed offset from UTC in whole hours, with no daylight saving; its zone
// designator ("Z", "-05:00", "+100:00") is made once, when the zone is built.
struct FixedOffsetZone {
  std::int64_t offsetHours = 0;
  // Filled in by the implementation.
};

FixedOffsetZone buildZone(std::int64_t offsetHours);

// The datetime column's text: 19 bytes of date and time and the designator.
class TimestampText {
 public:
  std::string_view view() const { return {bytes_, length_}; }
  // Filled in by the implementation.
 private:
  char bytes_[48] = {};
  std::size_t length_ = 0;
};

// Reads "MM-DD-YYYY hh:mm:ss[.fraction]" in the job's zone and writes it as
// "YYYY-MM-DDThh:mm:ss" and the zone designator. An invalid value gets the
// current local time instead, with a notice and one raise of the tally.
TimestampText convertReadTimestamp(std::string_view value, const FixedOffsetZone& zone,
                                   const run::Diagnostics& diagnostics,
                                   os::LocalTime (*now)() = os::localNow);

}  // namespace convert
