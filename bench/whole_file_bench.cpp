// One DAT file image through the worker's loop (line reader, record split,
// timestamp conversion, row encoding) with both ends in memory: the program's
// own time per MB, without system calls.

#include <benchmark/benchmark.h>

#include "convert/csv_encoder.h"
#include "convert/line_reader.h"
#include "convert/meter_read_row.h"
#include "convert/meter_record.h"
#include "convert/output_buffer.h"
#include "convert/read_timestamp.h"
#include "memory_streams.h"
#include "quiet_diagnostics.h"
#include "sample_dat.h"

namespace {

void wholeFileInMemory(benchmark::State& state) {
  const std::string image = bench::sampleDatImage(static_cast<std::size_t>(state.range(0)));
  bench::QuietDiagnostics quiet;
  bench::MemorySource source(image);
  bench::DiscardingSink sink;
  const convert::RecordTemplate rowTemplate(convert::meterReadRowTemplate,
                                            convert::meterReadRowColumns);
  for (auto _ : state) {
    source.rewind();
    convert::OutputBuffer buffer(sink);
    convert::CsvEncoder csv(buffer);
    if (csv.writeRecord(convert::csvHeader)) state.SkipWithError("write failed");
    const convert::FixedOffsetZone zone = convert::buildZone(-5);
    convert::LineReader lines(source, "bench.dat");
    while (auto line = lines.nextLine()) {
      if (!convert::isMeterReadRecord(*line)) continue;
      const convert::MeterReadFields fields = convert::takeMeterReadFields(*line);
      if (fields.fieldCount < convert::readValueField) state.SkipWithError("short record");
      convert::TimestampText timestamp =
          convert::convertReadTimestamp(fields.readTimestamp, zone, quiet.diagnostics);
      const std::string_view varying[] = {fields.meterSerialNumber, timestamp.view(),
                                          fields.readValue};
      if (csv.writeRecord(rowTemplate, varying)) state.SkipWithError("write failed");
    }
    csv.flush();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.size()));
  if (quiet.diagnostics.numErrors.read() != 0) state.SkipWithError("invalid read timestamps");
}
BENCHMARK(wholeFileInMemory)->Arg(4 << 20);

}  // namespace
