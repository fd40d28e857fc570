#pragma once

#include <cstdint>

#include "os/clock.h"

namespace os::windows {

// The instant given in 100-nanosecond ticks since 1601-01-01 UTC (the
// system's file time), seen in the machine's zone with the offset that holds
// at that very instant, daylight saving included.
LocalTime localTimeAt(std::int64_t utcTicks);

}  // namespace os::windows
