#include "convert/meter_record.h"

namespace convert {

MeterReadFields takeMeterReadFields(SlackedLine line) {
  return util::withLanesInUse([&]<class Lanes>(Lanes) __attribute__((always_inline)) {
    return takeMeterReadFields<Lanes>(line);
  });
}

}  // namespace convert
