// CSV encoding of meter-read rows into the 4 KiB output buffer, over a sink
// that discards what it takes.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "convert/csv_encoder.h"
#include "convert/meter_read_row.h"
#include "convert/meter_record.h"
#include "convert/output_buffer.h"
#include "convert/read_timestamp.h"
#include "memory_streams.h"
#include "quiet_diagnostics.h"
#include "sample_dat.h"

namespace {

struct RowValues {
  std::string_view serialNumber;
  convert::TimestampText timestamp;
  std::string_view readValue;
};

void encodeRows(benchmark::State& state) {
  const std::string image = bench::sampleDatImage(1 << 20);
  bench::QuietDiagnostics quiet;
  const convert::FixedOffsetZone zone = convert::buildZone(-5);
  std::vector<RowValues> rows;
  std::vector<std::string_view> fields;
  for (std::string_view line : bench::linesOf(image)) {
    if (!convert::isMeterReadRecord(line)) continue;
    convert::splitRecord(line, fields);
    rows.push_back({fields[convert::meterSerialNumberField - 1],
                    convert::convertReadTimestamp(fields[convert::readTimestampField - 1], zone,
                                                  quiet.diagnostics),
                    fields[convert::readValueField - 1]});
  }
  bench::DiscardingSink sink;
  convert::OutputBuffer buffer(sink);
  convert::CsvEncoder csv(buffer);
  for (auto _ : state) {
    for (const RowValues& values : rows) {
      convert::MeterReadRow row =
          convert::makeRow(values.serialNumber, values.timestamp.view(), values.readValue);
      if (csv.writeRecord(row)) state.SkipWithError("write failed");
    }
  }
  csv.flush();
  state.SetBytesProcessed(static_cast<std::int64_t>(sink.taken));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows.size()));
}
BENCHMARK(encodeRows);

}  // namespace
