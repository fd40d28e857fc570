#include "convert/stream_conversion.h"

#include <cstdint>
#include <string>

#include "convert/csv_encoder.h"
#include "convert/csv_layout.h"
#include "convert/line_reader.h"
#include "convert/meter_read_row_writer.h"
#include "convert/meter_record.h"
#include "util/lanes.h"
#include "util/words.h"

namespace convert {

namespace {

// A record too short to hold every field taken stops the file like a reading
// failure: the next run tries again once the file is mended. Kept out of the
// loop, like writeGeneralRow.
[[gnu::noinline]] util::Error shortRecordError(std::string_view path, std::uint64_t lineNumber,
                                               std::size_t fieldCount) {
  namespace words = util::words;
  std::string text(words::kLine);
  text.append(std::to_string(lineNumber)).append(words::kOf).append(path);
  text.append(words::kRecordHas).append(std::to_string(fieldCount));
  text.append(words::kFieldsAtLeast).append(std::to_string(kFieldsNeeded));
  text.append(words::kAreNeeded);
  return util::Error{std::move(text)};
}

// The read timestamp as the row shows it; an invalid one is reported, and
// the row gets the current time.
TimestampText datetimeColumn(std::string_view readTimestamp, const FixedOffsetZone& zone,
                             const run::Diagnostics& diagnostics, Clock now) {
  if (std::optional<TimestampText> converted = convertReadTimestamp(readTimestamp, zone)) {
    return *converted;
  }
  diagnostics.notices.notice(util::words::kInvalidDatetimeNotice, readTimestamp);
  TimestampText current = localTimeText(now());
  diagnostics.numErrors.raise();
  return current;
}

// A row the general way, which takes every record: an invalid read timestamp, a value
// that needs quotes, a row that does not fit in the buffer's free room. Kept
// out of the loop, which it would only make longer for the rows it never sees.
[[nodiscard, gnu::noinline]] std::optional<util::Error> writeGeneralRow(
    CsvEncoder& encoder, const MeterReadFields& fields, const FixedOffsetZone& zone,
    const run::Diagnostics& diagnostics, Clock now) {
  const TimestampText datetime =
      datetimeColumn(fields.readTimestamp.text(), zone, diagnostics, now);
  return encoder.writeRecord(meterReadRow(fields, datetime.view()));
}

// The lines of a file after its header, each way of writing a row, and why
// reading stopped.
struct Conversion {
  LineReader& lines;
  CsvEncoder& encoder;
  MeterReadRowWriter& usualRows;
  OutputBuffer& csv;
  std::string_view datPath;
  const FixedOffsetZone& zone;
  const run::Diagnostics& diagnostics;
  Clock now;
  std::optional<util::Error> readingFailure;

  // The loop of convertStream, made once for each lane set of util/lanes.h
  // (inside the lane set's `run`, which makes it a function of its own with
  // everything it calls inlined): the line ends and the record walk inline in
  // it, compiled for its lanes, the line reader's place in a variable of its
  // own. A failed write is returned; a short record
  // ends it like the end of the file, with readingFailure set.
  template <class Lanes>
  [[gnu::always_inline]] std::optional<ConversionFailure> convertLines() {
    // The row writer taken once: after a row's bytes are stored, the member
    // would be loaded again (a store through a char pointer may change any
    // object).
    MeterReadRowWriter& rows = usualRows;
    std::uint64_t lineNumber = 0;
    LineReader::Place place = lines.place();
    while (auto line = lines.nextLine<Lanes>(place)) {
      ++lineNumber;
      if (!isMeterReadRecord(line->text())) continue;
      const MeterReadFields fields = takeMeterReadFields<Lanes>(*line);
      if (fields.fieldCount < kFieldsNeeded) {
        // Once the file has failed, a short record may be the line the failure
        // cut off: the file's failure is then the cause to report.
        readingFailure = lines.readingFailure()
                             ? lines.readingFailure()
                             : shortRecordError(datPath, lineNumber, fields.fieldCount);
        break;
      }
      switch (rows.writeUsual<Lanes>(fields)) {
        case MeterReadRowWriter::Outcome::written:
          continue;
        case MeterReadRowWriter::Outcome::failed:
          return ConversionFailure{ConversionFailure::Side::writing, *csv.keptFailure()};
        case MeterReadRowWriter::Outcome::notUsual:
          break;
      }
      if (auto failure = writeGeneralRow(encoder, fields, zone, diagnostics, now)) {
        return ConversionFailure{ConversionFailure::Side::writing, std::move(*failure)};
      }
    }
    return std::nullopt;
  }
};

}  // namespace

// The lane set is chosen here, once per file, never per line.
std::optional<ConversionFailure> convertStream(os::ByteSource& dat, std::string_view datPath,
                                               OutputBuffer& csv, const FixedOffsetZone& zone,
                                               const run::Diagnostics& diagnostics, Clock now) {
  CsvEncoder encoder(csv);
  if (auto failure = encoder.writeRecord(kCsvHeader)) {
    return ConversionFailure{ConversionFailure::Side::writing, std::move(*failure)};
  }

  MeterReadRowWriter usualRows(csv, zone);
  LineReader lines(dat, datPath);
  Conversion conversion{lines, encoder, usualRows, csv, datPath, zone, diagnostics, now, {}};
  auto failure = util::withLanesInUse([&]<class Lanes>(Lanes) __attribute__((always_inline)) {
    return conversion.convertLines<Lanes>();
  });
  if (failure) return failure;
  encoder.flush();

  std::optional<util::Error> readingFailure = std::move(conversion.readingFailure);
  if (!readingFailure) readingFailure = lines.readingFailure();
  if (readingFailure) {
    return ConversionFailure{ConversionFailure::Side::reading, std::move(*readingFailure)};
  }
  return std::nullopt;
}

}  // namespace convert
