// Taking the fields of a meter-read record and converting its read
// timestamp, per record.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "convert/meter_record.h"
#include "convert/read_timestamp.h"
#include "fields_in_use.h"
#include "sample_dat.h"
#include "slacked_copy.h"
#include "util/lanes.h"

namespace {

std::vector<convert::SlackedLine> meterReadRecords(const test_support::SlackedCopy& image) {
  std::vector<convert::SlackedLine> records = bench::linesOf(image.line());
  std::erase_if(records,
                [](convert::SlackedLine line) { return !convert::isMeterReadRecord(line.text()); });
  return records;
}

// With each lane set the processor has, inside its `run` as in the
// conversion loop.
void takeMeterReadFields(benchmark::State& state, util::LaneSet set) {
  const util::ForcedLanes forced(set);
  const test_support::SlackedCopy image(bench::sampleDatImage(1 << 20));
  const std::vector<convert::SlackedLine> records = meterReadRecords(image);
  std::size_t bytes = 0;
  for (auto _ : state) {
    util::withLanesInUse([&]<class Lanes>(Lanes) __attribute__((always_inline)) {
      for (convert::SlackedLine record : records) {
        convert::MeterReadFields fields = convert::takeMeterReadFields<Lanes>(record);
        benchmark::DoNotOptimize(fields);
        bytes += record.text().size();
      }
    });
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records.size()));
}
[[maybe_unused]] const bool kRegistered = [] {
  for (util::LaneSet set : util::usableLaneSets()) {
    benchmark::RegisterBenchmark(
        (std::string("takeMeterReadFields/") + util::laneSetName(set)).c_str(), takeMeterReadFields,
        set);
  }
  return true;
}();

void convertReadTimestamp(benchmark::State& state) {
  const test_support::SlackedCopy image(bench::sampleDatImage(1 << 20));
  std::vector<std::string> timestamps;
  for (convert::SlackedLine record : meterReadRecords(image)) {
    timestamps.emplace_back(test_support::takeFieldsWithLanesInUse(record).readTimestamp.text());
  }
  const convert::FixedOffsetZone zone = convert::buildZone(-5);
  for (auto _ : state) {
    for (const std::string& value : timestamps) {
      std::optional<convert::TimestampText> text = convert::convertReadTimestamp(value, zone);
      if (!text) state.SkipWithError("invalid read timestamp");
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(timestamps.size()));
}
BENCHMARK(convertReadTimestamp);

void splitRecordAndConvertTimestamp(benchmark::State& state) {
  const test_support::SlackedCopy image(bench::sampleDatImage(1 << 20));
  const std::vector<convert::SlackedLine> records = meterReadRecords(image);
  const convert::FixedOffsetZone zone = convert::buildZone(-5);
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (convert::SlackedLine record : records) {
      const convert::MeterReadFields fields = test_support::takeFieldsWithLanesInUse(record);
      std::optional<convert::TimestampText> text =
          convert::convertReadTimestamp(fields.readTimestamp.text(), zone);
      if (!text) state.SkipWithError("invalid read timestamp");
      benchmark::DoNotOptimize(text);
      bytes += record.text().size();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records.size()));
}

BENCHMARK(splitRecordAndConvertTimestamp);

}  // namespace
