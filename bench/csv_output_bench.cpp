// CSV output speed on one core: meter-read rows encoded through the output
// buffer into a sink that only counts what it takes, so the figure is the
// encoder's and the buffer's own cost.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "convert/csv_encoder.h"
#include "convert/meter_read_row.h"
#include "convert/output_buffer.h"
#include "os/byte_stream.h"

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
      auto failure = encoder.writeRecord(convert::makeRow(f.serial, f.timestamp, f.value));
      benchmark::DoNotOptimize(failure);
    }
    rows += fields.size();
  }
  encoder.flush();
  state.SetBytesProcessed(static_cast<std::int64_t>(sink.taken));
  state.SetItemsProcessed(static_cast<std::int64_t>(rows));
}

}  // namespace

BENCHMARK(encodeRows)->Arg(0)->Arg(64)->Arg(1)->ArgName("quotedEvery");

BENCHMARK_MAIN();
