#pragma once

#include "convert/meter_record.h"
#include "util/lanes.h"

namespace test_support {

// A record's fields taken with the lane set in use, for a test, benchmark or
// fuzz target that takes a record now and then; the conversion loop is made
// for one lane set and takes them with it (takeMeterReadFields<Lanes>).
inline convert::MeterReadFields takeFieldsWithLanesInUse(convert::SlackedLine line) {
  return util::withLanesInUse(
      [&]<class Lanes>(Lanes) { return convert::takeMeterReadFields<Lanes>(line); });
}

}  // namespace test_support
