// The line reader over an in-memory file: how fast lines come out of 4 KiB reads.

#include <benchmark/benchmark.h>

#include "convert/line_reader.h"
#include "memory_streams.h"
#include "sample_dat.h"

namespace {

void lineReaderOverMemory(benchmark::State& state) {
  const std::string image = bench::sampleDatImage(static_cast<std::size_t>(state.range(0)));
  bench::MemorySource source(image);
  std::size_t lines = 0;
  for (auto _ : state) {
    source.rewind();
    convert::LineReader reader(source, "bench.dat");
    while (auto line = reader.nextLine()) {
      benchmark::DoNotOptimize(line->text().data());
      ++lines;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.size()));
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(lineReaderOverMemory)->Arg(4 << 20);

}  // namespace
