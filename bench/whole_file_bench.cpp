// One DAT file image through the conversion loop that every job runs (line
// reader, record fields, timestamp conversion, row encoding) with both ends in
// memory: the program's own time per MB, without system calls. Once with each
// lane set of util/lanes.h that the processor has (its name ends the
// benchmark's), the widest being the one the program takes.

#include <benchmark/benchmark.h>

#include "convert/output_buffer.h"
#include "convert/read_timestamp.h"
#include "convert/stream_conversion.h"
#include "memory_streams.h"
#include "quiet_diagnostics.h"
#include "sample_dat.h"
#include "util/lanes.h"

namespace {

void wholeFileInMemory(benchmark::State& state, util::LaneSet set) {
  const util::ForcedLanes forced(set);
  const std::string image = bench::sampleDatImage(static_cast<std::size_t>(state.range(0)));
  bench::QuietDiagnostics quiet;
  bench::MemorySource source(image);
  bench::DiscardingSink sink;
  const convert::FixedOffsetZone zone = convert::buildZone(-5);
  for (auto _ : state) {
    source.rewind();
    convert::OutputBuffer buffer(sink);
    if (convert::convertStream(source, "bench.dat", buffer, zone, quiet.diagnostics,
                               os::localNow)) {
      state.SkipWithError("conversion failed");
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.size()));
  if (quiet.diagnostics.numErrors.read() != 0) state.SkipWithError("invalid read timestamps");
}
// A large image, and one that stays in the second-level cache as the bytes of
// each read do in the program.
[[maybe_unused]] const bool kRegistered = [] {
  for (util::LaneSet set : util::usableLaneSets()) {
    benchmark::RegisterBenchmark(
        (std::string("wholeFileInMemory/") + util::laneSetName(set)).c_str(), wholeFileInMemory,
        set)
        ->Arg(4 << 20)
        ->Arg(256 << 10);
  }
  return true;
}();

}  // namespace
