#pragma once

#include <gtest/gtest.h>

#include "util/lanes.h"

namespace fakes {

// Runs `test` once with each lane set the processor has in use, the
// narrowest first, under a trace that names it.
template <class Test>
void onEachLaneSet(Test&& test) {
  for (util::LaneSet set : util::usableLaneSets()) {
    SCOPED_TRACE(testing::Message() << "lane set " << util::laneSetName(set));
    const util::ForcedLanes forced(set);
    test();
  }
}

}  // namespace fakes
