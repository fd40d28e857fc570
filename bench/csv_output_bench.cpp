// CSV output speed on one core: meter-read rows encoded through the output
// buffer into a sink that only counts what it takes, so the figure is the
// encoder's and the buffer's own cost. encodeRows varies how many values need
// quoting; encodeSampleRows takes its rows from a generated DAT image, and
// encodeSampleRowsThroughTemplate writes them as the worker does.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "convert/csv_encoder.h"
#include "convert/csv_layout.h"
#include "convert/meter_read_row_writer.h"
#include "convert/meter_record.h"
#include "convert/output_buffer.h"
#include "convert/read_timestamp.h"
#include "fields_in_use.h"
#include "memory_streams.h"
#include "os/byte_stream.h"
#include "sample_dat.h"
#include "slacked_copy.h"

namespace {

class CountingSink final : public os::ByteSink {
 public:
  os::WriteOutcome write(std::span<const char> bytes) override {
    taken += bytes.size();
    benchmark::DoNotOptimize(bytes.data());
    return {bytes.size(), std::nullopt};
  }
  std::size_t taken = 0;
};

using convert::meterReadRow;

struct Fields {
  std::string serial;
  std::string timestamp;
  std::string value;
};

// 1,024 distinct records; every `quotedEvery`-th value holds a comma and a
// character beyond ASCII, so it has to be quoted (0: none).
std::vector<Fields> makeFields(std::size_t quotedEvery) {
  std::vector<Fields> fields;
  for (std::size_t i = 0; i < 1024; ++i) {
    Fields f;
    f.serial.append("K").append(std::to_string(100000 + i * 37));
    f.timestamp.append("2024-03-15T07:").append(std::to_string(10 + i % 50)).append(":09-05:00");
    f.value.append(std::to_string(i * 7)).append(".").append(std::to_string(10 + i % 90));
    if (quotedEvery != 0 && i % quotedEvery == 0) f.serial += ",\xC3\xA9";
    fields.push_back(std::move(f));
  }
  return fields;
}

void encodeRows(benchmark::State& state) {
  const std::vector<Fields> fields = makeFields(static_cast<std::size_t>(state.range(0)));
  CountingSink sink;
  convert::OutputBuffer buffer(sink);
  convert::CsvEncoder encoder(buffer);
  std::size_t rows = 0;
  for (auto _ : state) {
    for (const Fields& f : fields) {
      auto failure = encoder.writeRecord(meterReadRow({f.serial, f.timestamp, f.value}));
      benchmark::DoNotOptimize(failure);
    }
    rows += fields.size();
  }
  encoder.flush();
  state.SetBytesProcessed(static_cast<std::int64_t>(sink.taken));
  state.SetItemsProcessed(static_cast<std::int64_t>(rows));
}

struct RowValues {
  std::string_view serialNumber;
  convert::TimestampText timestamp;
  std::string_view readValue;
};

std::vector<RowValues> sampleRows(const test_support::SlackedCopy& image) {
  const convert::FixedOffsetZone zone = convert::buildZone(-5);
  std::vector<RowValues> rows;
  for (convert::SlackedLine line : bench::linesOf(image.line())) {
    if (!convert::isMeterReadRecord(line.text())) continue;
    const convert::MeterReadFields fields = test_support::takeFieldsWithLanesInUse(line);
    std::optional<convert::TimestampText> timestamp =
        convert::convertReadTimestamp(fields.readTimestamp.text(), zone);
    rows.push_back({fields.meterSerialNumber.text(),
                    timestamp ? *timestamp : convert::localTimeText(os::localNow()),
                    fields.readValue.text()});
  }
  return rows;
}

// The rows of a generated image, each made into a whole row and written.
void encodeSampleRows(benchmark::State& state) {
  const test_support::SlackedCopy image(bench::sampleDatImage(1 << 20));
  const std::vector<RowValues> rows = sampleRows(image);
  bench::DiscardingSink sink;
  convert::OutputBuffer buffer(sink);
  convert::CsvEncoder csv(buffer);
  for (auto _ : state) {
    for (const RowValues& values : rows) {
      convert::MeterReadRow row =
          meterReadRow({values.serialNumber, values.timestamp.view(), values.readValue});
      if (csv.writeRecord(row)) state.SkipWithError("write failed");
    }
  }
  csv.flush();
  state.SetBytesProcessed(static_cast<std::int64_t>(sink.taken));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows.size()));
}

// The records of a generated image written as the worker writes them: by the
// row writer where it takes the row, else by the encoder.
void writeSampleRowsAsTheWorker(benchmark::State& state) {
  const test_support::SlackedCopy image(bench::sampleDatImage(1 << 20));
  std::vector<convert::MeterReadFields> records;
  for (convert::SlackedLine line : bench::linesOf(image.line())) {
    if (convert::isMeterReadRecord(line.text()))
      records.push_back(test_support::takeFieldsWithLanesInUse(line));
  }
  const convert::FixedOffsetZone zone = convert::buildZone(-5);
  bench::DiscardingSink sink;
  convert::OutputBuffer buffer(sink);
  convert::CsvEncoder csv(buffer);
  convert::MeterReadRowWriter writer(buffer, zone);
  for (auto _ : state) {
    for (const convert::MeterReadFields& fields : records) {
      const convert::MeterReadRowWriter::Outcome outcome = writer.writeUsual(fields);
      if (outcome == convert::MeterReadRowWriter::Outcome::written) continue;
      const std::optional<convert::TimestampText> timestamp =
          convert::convertReadTimestamp(fields.readTimestamp.text(), zone);
      const convert::TimestampText datetime =
          timestamp ? *timestamp : convert::localTimeText(os::localNow());
      if (outcome == convert::MeterReadRowWriter::Outcome::failed ||
          csv.writeRecord(meterReadRow(fields, datetime.view()))) {
        state.SkipWithError("write failed");
      }
    }
  }
  csv.flush();
  state.SetBytesProcessed(static_cast<std::int64_t>(sink.taken));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records.size()));
}

}  // namespace

BENCHMARK(encodeRows)->Arg(0)->Arg(64)->Arg(1)->ArgName("quotedEvery");
BENCHMARK(encodeSampleRows);
BENCHMARK(writeSampleRowsAsTheWorker);
