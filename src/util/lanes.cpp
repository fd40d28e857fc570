#include "util/lanes.h"

#include <atomic>
#include <cassert>
#include <cstddef>
#include <iterator>

namespace util {

namespace {

// Whether the processor (and the system, which must save its registers) has
// AVX2, and BMI1, BMI2 and LZCNT beside it (a processor without LZCNT takes
// its instruction for another, which counts from the other end). The C runtime's own test of the
// processor asks both.
bool processorHasAvx2() {
#if FBF2CSV_LANES_AVX2
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("bmi") != 0 &&
         __builtin_cpu_supports("bmi2") != 0 && __builtin_cpu_supports("lzcnt") != 0;
#else
  return false;
#endif
}

struct UsableSets {
  LaneSet sets[std::size(kBuiltLaneSets)] = {};
  std::size_t count = 0;
};

UsableSets findUsableSets() {
  UsableSets usable;
  for (LaneSet set : kBuiltLaneSets) {
    if (set != LaneSet::avx2 || processorHasAvx2()) usable.sets[usable.count++] = set;
  }
  return usable;
}

const UsableSets& usable() {
  static const UsableSets kSets = findUsableSets();
  return kSets;
}

// The set a ForcedLanes holds, or -1.
std::atomic<int> forcedSet{-1};

}  // namespace

std::span<const LaneSet> usableLaneSets() { return {usable().sets, usable().count}; }

LaneSet lanesInUse() {
  const int forced = forcedSet.load(std::memory_order_relaxed);
  if (forced >= 0) return static_cast<LaneSet>(forced);
  return usable().sets[usable().count - 1];
}

ForcedLanes::ForcedLanes(LaneSet set) : before_(forcedSet.load(std::memory_order_relaxed)) {
  [[maybe_unused]] bool isUsable = false;
  for (LaneSet candidate : usableLaneSets()) isUsable |= candidate == set;
  assert(isUsable);
  forcedSet.store(static_cast<int>(set), std::memory_order_relaxed);
}

ForcedLanes::~ForcedLanes() { forcedSet.store(before_, std::memory_order_relaxed); }

}  // namespace util
