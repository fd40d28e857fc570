// Taking the fields of a meter-read record and converting its read
// timestamp, per record.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "convert/meter_record.h"
#include "convert/read_timestamp.h"
#include "sample_dat.h"
#include "util/lanes.h"

namespace {

std::vector<std::string_view> meterReadRecords(std::string_view image) {
  std::vector<std::string_view> records = bench::linesOf(image);
  std::erase_if(records, [](std::string_view line) { return !convert::isMeterReadRecord(line); });
  return records;
}

// With each lane set the processor has, inside its `run` as in the
// conversion loop.
void takeMeterReadFields(benchmark::State& state, util::LaneSet set) {
  const util::ForcedLanes forced(set);
  const std::string image = bench::slackedSampleDatImage(1 << 20);
  const std::vector<std::string_view> records = meterReadRecords(image);
  std::size_t bytes = 0;
  for (auto _ : state) {
    util::withLanesInUse([&]<class Lanes>(Lanes) __attribute__((always_inline)) {
      for (std::string_view record : records) {
        convert::MeterReadFields fields =
            convert::takeMeterReadFields<Lanes>(convert::SlackedLine(record));
        benchmark::DoNotOptimize(fields);
        bytes += record.size();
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
  const std::string image = bench::slackedSampleDatImage(1 << 20);
  std::vector<std::string> timestamps;
  for (std::string_view record : meterReadRecords(image)) {
    timestamps.emplace_back(
        convert::takeMeterReadFields(convert::SlackedLine(record)).readTimestamp.text());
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
  const std::string image = bench::slackedSampleDatImage(1 << 20);
  const std::vector<std::string_view> records = meterReadRecords(image);
  const convert::FixedOffsetZone zone = convert::buildZone(-5);
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (std::string_view record : records) {
      const convert::MeterReadFields fields =
          convert::takeMeterReadFields(convert::SlackedLine(record));
      std::optional<convert::TimestampText> text =
          convert::convertReadTimestamp(fields.readTimestamp.text(), zone);
      if (!text) state.SkipWithError("invalid read timestamp");
      benchmark::DoNotOptimize(text);
      bytes += record.size();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records.size()));
}

BENCHMARK(splitRecordAndConvertTimestamp);

}  // namespace
