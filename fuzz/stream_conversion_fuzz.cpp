// The conversion loop of every job (line reader, record fields, timestamp
// conversion, row encoding through the output buffer) over arbitrary DAT
// bytes, handed over in arbitrary reads, with faults of the file on either
// side.
//
// The input gives the DAT bytes (records now and then made valid, so that
// rows are written), the size of every read, a place where reading may fail,
// and a write call of the CSV file that may fail.
//
// Properties:
// - the CSV bytes are those of the plain way: the file cut into lines, each
//   record cut at every "|", and each row written value by value by the
//   encoder (whose own bytes the encoder's target checks), up to the first
//   short record or line over the limit;
// - the CSV bytes do not depend on how the reads cut the DAT file;
// - reading that fails after some bytes gives the reading failure, the CSV
//   bytes of a file that held just those bytes, and nothing else;
// - a write that fails leaves the CSV file with a prefix of the bytes the
//   same conversion makes without the fault, and the failure is the file's;
// - each invalid read timestamp is one notice and one count, whatever fails;
//   nothing is ever written to the log.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert/csv_encoder.h"
#include "convert/csv_layout.h"
#include "convert/line_reader.h"
#include "convert/meter_record.h"
#include "convert/output_buffer.h"
#include "convert/read_timestamp.h"
#include "convert/stream_conversion.h"
#include "fuzz_check.h"
#include "plain_split.h"
#include "run/diagnostics.h"
#include "util/lanes.h"

namespace {

using Status = os::ReadOutcome::Status;

constexpr std::string_view kReadFailure = "read R1.DAT: Input/output error";
constexpr std::string_view kWriteFailure = "write R1.csv: No space left on device";

os::LocalTime fixedClock() { return {2024, 7, 4, 9, 5, 3, -4 * 3600}; }

class Captured final : public os::TextOutput {
 public:
  void write(std::string_view text) override { all.append(text); }
  std::string all;
};

// Hands out the bytes in reads of the given sizes (cycled), then ends, or
// fails once `failAfter` bytes are out.
class PatternSource final : public os::ByteSource {
 public:
  PatternSource(std::string_view bytes, const std::vector<std::size_t>& sizes,
                std::optional<std::size_t> failAfter)
      : bytes_(bytes), sizes_(sizes), failAfter_(failAfter) {}

  os::ReadOutcome read(std::span<char> into) override {
    const std::size_t limit = failAfter_ ? std::min(*failAfter_, bytes_.size()) : bytes_.size();
    std::size_t wanted = sizes_.empty() ? into.size() : sizes_[next_++ % sizes_.size()];
    const std::size_t count = std::min({wanted, into.size(), limit - delivered_});
    std::copy_n(bytes_.data() + delivered_, count, into.data());
    delivered_ += count;
    if (delivered_ == limit && count == 0) {
      if (failAfter_) return {0, Status::failure, util::Error{std::string(kReadFailure)}};
      return {0, Status::endOfFile, {}};
    }
    return {count, Status::data, {}};
  }

 private:
  std::string_view bytes_;
  const std::vector<std::size_t>& sizes_;
  std::optional<std::size_t> failAfter_;
  std::size_t delivered_ = 0;
  std::size_t next_ = 0;
};

// Takes everything, or fails from one write call on.
class FaultyFile final : public os::ByteSink {
 public:
  explicit FaultyFile(std::optional<std::size_t> failingCall) : failingCall_(failingCall) {}

  os::WriteOutcome write(std::span<const char> bytes) override {
    if (failingCall_ && calls_++ >= *failingCall_) {
      return {0, util::Error{std::string(kWriteFailure)}};
    }
    content.append(bytes.data(), bytes.size());
    return {bytes.size(), std::nullopt};
  }

  std::string content;

 private:
  std::optional<std::size_t> failingCall_;
  std::size_t calls_ = 0;
};

struct Conversion {
  std::optional<convert::ConversionFailure> failure;
  std::optional<util::Error> kept;
  std::string csv;
  std::string notices;
  std::uint64_t count = 0;
};

Conversion runConversion(std::string_view dat, const std::vector<std::size_t>& sizes,
                         std::optional<std::size_t> failAfter,
                         std::optional<std::size_t> failingWrite) {
  Captured out;
  Captured err;
  run::LogSink log(err, fixedClock);
  run::NoticeStream notices(out);
  run::ErrorTally tally;
  const run::Diagnostics diagnostics{log, notices, tally};
  PatternSource source(dat, sizes, failAfter);
  FaultyFile file(failingWrite);
  convert::OutputBuffer buffer(file);
  Conversion result;
  result.failure = convert::convertStream(source, "R1.DAT", buffer, convert::buildZone(-5),
                                          diagnostics, fixedClock);
  result.kept = buffer.keptFailure();
  result.csv = std::move(file.content);
  result.notices = std::move(out.all);
  result.count = tally.read();
  FUZZ_CHECK(err.all.empty(), "a log line from the conversion: " + fuzz::printable(err.all));
  return result;
}

std::size_t noticeCount(const std::string& notices) {
  return static_cast<std::size_t>(std::count(notices.begin(), notices.end(), '\n'));
}

// DAT bytes: pieces of the input, some turned into records with twelve
// fields and a valid or an invalid read timestamp, joined by LF or CR LF.
std::string datBytes(FuzzedDataProvider& data) {
  std::string dat;
  const int lines = data.ConsumeIntegralInRange(0, 200);
  for (int n = 0; n < lines && data.remaining_bytes() > 0; ++n) {
    switch (data.ConsumeIntegralInRange(0, 3)) {
      case 0:
        dat += "RD|1|2|3|4|03-15-2024 07:08:09|7|8|" + data.ConsumeRandomLengthString(12) +
               "|10|11|" + data.ConsumeRandomLengthString(12);
        break;
      case 1:
        dat += "RD|1|2|3|4|" + data.ConsumeRandomLengthString(24) + "|7|8|S|10|11|1.5";
        break;
      case 2:
        dat += std::string(data.ConsumeIntegralInRange<std::size_t>(0, 70000), 'x');
        break;
      default:
        dat += data.ConsumeRandomLengthString(160);
        break;
    }
    dat += data.ConsumeBool() ? "\r\n" : "\n";
  }
  return dat;
}

// The CSV bytes of the DAT bytes, the plain way.
std::string plainCsv(std::string_view dat) {
  FaultyFile file(std::nullopt);
  convert::OutputBuffer buffer(file);
  convert::CsvEncoder encoder(buffer);
  const convert::FixedOffsetZone zone = convert::buildZone(-5);
  FUZZ_CHECK(!encoder.writeRecord(convert::kCsvHeader), "the header was not written");
  while (!dat.empty()) {
    const std::size_t lf = dat.find('\n');
    std::string_view line = dat.substr(0, lf);
    if (line.size() >= convert::LineReader::kLargestBufferSize) break;
    dat.remove_prefix(lf == std::string_view::npos ? dat.size() : lf + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!convert::isMeterReadRecord(line)) continue;
    const std::vector<std::string_view> fields = fuzz::plainSplit(line);
    if (fields.size() < convert::kReadValueField) break;
    const std::optional<convert::TimestampText> converted =
        convert::convertReadTimestamp(fields[convert::kReadTimestampField - 1], zone);
    const convert::TimestampText datetime =
        converted ? *converted : convert::localTimeText(fixedClock());
    const convert::MeterReadRow row =
        convert::meterReadRow({fields[convert::kMeterSerialNumberField - 1], datetime.view(),
                               fields[convert::kReadValueField - 1]});
    FUZZ_CHECK(!encoder.writeRecord(row), "a row was not written");
  }
  encoder.flush();
  return std::move(file.content);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  std::vector<std::size_t> sizes(data.ConsumeIntegralInRange<std::size_t>(0, 8));
  for (std::size_t& readSize : sizes) readSize = data.ConsumeIntegralInRange<std::size_t>(1, 9000);
  const bool failReading = data.ConsumeBool();
  const auto failAfter = data.ConsumeIntegral<std::size_t>();
  const bool failWriting = data.ConsumeBool();
  const auto failingWrite = data.ConsumeIntegralInRange<std::size_t>(0, 40);
  const std::string dat = datBytes(data);

  const std::vector<std::size_t> wholeReads;
  const Conversion plain = runConversion(dat, wholeReads, std::nullopt, std::nullopt);
  FUZZ_CHECK(!plain.kept, "a file that takes everything kept a failure");
  FUZZ_CHECK(plain.count == noticeCount(plain.notices), "notices and counts differ");
  FUZZ_CHECK(plain.csv == plainCsv(dat), "the CSV bytes differ from the plain way's");

  const Conversion cut = runConversion(dat, sizes, std::nullopt, std::nullopt);
  FUZZ_CHECK(cut.csv == plain.csv, "the reads changed the CSV bytes");
  FUZZ_CHECK(cut.notices.size() == plain.notices.size(), "the reads changed the notices");

  // Every lane set the processor has makes the same bytes, notices and outcome.
  for (util::LaneSet set : util::usableLaneSets()) {
    if (set == util::lanesInUse()) continue;
    const util::ForcedLanes forced(set);
    const Conversion other = runConversion(dat, sizes, std::nullopt, std::nullopt);
    const std::string lanes = util::laneSetName(set);
    FUZZ_CHECK(other.csv == plain.csv, "the CSV bytes differ with " + lanes);
    FUZZ_CHECK(other.notices == cut.notices, "the notices differ with " + lanes);
    FUZZ_CHECK(other.failure.has_value() == cut.failure.has_value() &&
                   (!other.failure || other.failure->error.text == cut.failure->error.text),
               "the outcome differs with " + lanes);
  }

  if (failReading && !dat.empty()) {
    const std::size_t delivered = failAfter % (dat.size() + 1);
    const Conversion failed = runConversion(dat, sizes, delivered, std::nullopt);
    const Conversion prefix = runConversion(std::string_view(dat).substr(0, delivered), wholeReads,
                                            std::nullopt, std::nullopt);
    FUZZ_CHECK(failed.csv == prefix.csv, "rows before a reading failure differ");
    // Unless the delivered bytes stop the conversion on their own (a line
    // over the limit), the file's failure is the one reported.
    FUZZ_CHECK(failed.failure, "a reading failure that was not reported");
    if (!prefix.failure) {
      FUZZ_CHECK(failed.failure->error.text == kReadFailure, "another failure reported");
    }
  }

  if (failWriting) {
    const Conversion failed = runConversion(dat, sizes, std::nullopt, failingWrite);
    FUZZ_CHECK(plain.csv.starts_with(failed.csv), "a write fault changed bytes that were written");
    FUZZ_CHECK(failed.count == noticeCount(failed.notices), "notices and counts differ");
    if (failed.csv.size() < plain.csv.size()) {
      const bool reported = failed.failure && failed.failure->error.text == kWriteFailure;
      const bool keptOnly = !failed.failure && failed.kept && failed.kept->text == kWriteFailure;
      FUZZ_CHECK(reported || keptOnly || (failed.failure && plain.failure),
                 "bytes lost without the file's failure");
    }
  }
  return 0;
}
