// The job's road against the adversary of the simulated file system, with
// the layout and the interferences (which act, on which file, before which
// operation of the first run) taken from the input, so that the fuzzer looks
// for the interleavings the tests' exhaustive pairs and seeded runs leave out.
//
// Property: every promise of the simulation holds (no reading lost, only
// converted files in the archive, nothing written outside the CSV files,
// true exit statuses and lines).

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "road_simulation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  sim::Layout layout;
  layout.outputInSource = input.ConsumeBool();
  layout.noReplaceSupported = input.ConsumeBool();
  layout.datFiles = input.ConsumeIntegralInRange(1, 4);
  std::vector<sim::Interference> interferences;
  while (input.remaining_bytes() > 0 && interferences.size() < 8) {
    sim::Interference interference;
    interference.act = static_cast<sim::Act>(input.ConsumeIntegralInRange(0, sim::kActs - 1));
    interference.file = input.ConsumeIntegralInRange(0, layout.datFiles - 1);
    interference.point = input.ConsumeIntegralInRange(0, 40 * layout.datFiles);
    interferences.push_back(interference);
  }
  const sim::Outcome outcome = sim::simulate(layout, interferences);
  FUZZ_CHECK(outcome.faults.empty(),
             outcome.faults.empty() ? "" : outcome.faults.front() + "\n" + outcome.trace);
  return 0;
}
