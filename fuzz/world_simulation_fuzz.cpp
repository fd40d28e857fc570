// The whole program in the simulated world, for a run of seeds that the
// input gives (its first seed, then how many): each seed draws the world's
// fault mix and chooses every interleaving, so that the fuzzer runs more
// histories than the unit tests do.
//
// Property: every promise of the simulation holds (no reading lost or
// imported twice, only converted files in the archive, nothing outside the
// folders touched, true exit statuses and lines, nothing reported done
// undone by a power cut, no call waiting for ever).

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "world_simulation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto first = input.ConsumeIntegral<std::uint64_t>();
  const auto count = input.ConsumeIntegralInRange<std::uint64_t>(1, 1000);
  for (std::uint64_t seed = first; seed < first + count; ++seed) {
    const sim::WorldOutcome outcome = sim::simulateWorld(seed);
    FUZZ_CHECK(outcome.faults.empty(),
               outcome.faults.empty() ? ""
                                      : "seed " + std::to_string(seed) + " (" + outcome.mix +
                                            "): " + outcome.faults.front() + "\n" + outcome.trace);
  }
  return 0;
}
