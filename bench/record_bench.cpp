// Record split and read timestamp conversion, per meter-read record:
// splitRecord cuts every field, takeMeterReadFields (what the worker uses)
// only the three it needs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "convert/meter_record.h"
#include "convert/read_timestamp.h"
#include "quiet_diagnostics.h"
#include "sample_dat.h"

namespace {

std::vector<std::string_view> meterReadRecords(std::string_view image) {
  std::vector<std::string_view> records = bench::linesOf(image);
  std::erase_if(records, [](std::string_view line) { return !convert::isMeterReadRecord(line); });
  return records;
}

void splitRecord(benchmark::State& state) {
  const std::string image = bench::sampleDatImage(1 << 20);
  const std::vector<std::string_view> records = meterReadRecords(image);
  std::vector<std::string_view> fields;
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (std::string_view record : records) {
      convert::splitRecord(record, fields);
      benchmark::DoNotOptimize(fields.data());
      bytes += record.size();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records.size()));
}
BENCHMARK(splitRecord);

void takeMeterReadFields(benchmark::State& state) {
  const std::string image = bench::sampleDatImage(1 << 20);
  const std::vector<std::string_view> records = meterReadRecords(image);
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (std::string_view record : records) {
      convert::MeterReadFields fields = convert::takeMeterReadFields(record);
      benchmark::DoNotOptimize(fields);
      bytes += record.size();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records.size()));
}
BENCHMARK(takeMeterReadFields);

void convertReadTimestamp(benchmark::State& state) {
  const std::string image = bench::sampleDatImage(1 << 20);
  std::vector<std::string_view> fields;
  std::vector<std::string> timestamps;
  for (std::string_view record : meterReadRecords(image)) {
    convert::splitRecord(record, fields);
    timestamps.emplace_back(fields[convert::readTimestampField - 1]);
  }
  bench::QuietDiagnostics quiet;
  const convert::FixedOffsetZone zone = convert::buildZone(-5);
  for (auto _ : state) {
    for (const std::string& value : timestamps) {
      convert::TimestampText text = convert::convertReadTimestamp(value, zone, quiet.diagnostics);
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(timestamps.size()));
  if (quiet.diagnostics.numErrors.read() != 0) state.SkipWithError("invalid read timestamps");
}
BENCHMARK(convertReadTimestamp);

void splitRecordAndConvertTimestamp(benchmark::State& state) {
  const std::string image = bench::sampleDatImage(1 << 20);
  const std::vector<std::string_view> records = meterReadRecords(image);
  bench::QuietDiagnostics quiet;
  const convert::FixedOffsetZone zone = convert::buildZone(-5);
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (std::string_view record : records) {
      const convert::MeterReadFields fields = convert::takeMeterReadFields(record);
      convert::TimestampText text =
          convert::convertReadTimestamp(fields.readTimestamp, zone, quiet.diagnostics);
      benchmark::DoNotOptimize(text);
      bytes += record.size();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records.size()));
  if (quiet.diagnostics.numErrors.read() != 0) state.SkipWithError("invalid read timestamps");
}

BENCHMARK(splitRecordAndConvertTimestamp);

}  // namespace
