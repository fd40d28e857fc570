// The line reader over arbitrary bytes, handed over in arbitrary reads.
//
// The input describes a file (literal pieces and long runs of one byte, so
// that the 64 KiB line limit is reached) and a read pattern: the size of each
// read (empty reads and bursts of them included), and how the file ends: end
// of file or a failure, reported with the last bytes or on a read of its own.
//
// Properties, whatever the bytes and the reads:
// - the lines returned, each followed by the LF or CR LF that ended it, spell
//   out a prefix of the bytes delivered; only the last line may end without
//   an LF, and then only at the end of what was delivered, less one CR;
// - no line is longer than the largest buffer, and no line ended by an LF has
//   more than 65,535 bytes before it;
// - when the file ended or failed, every delivered byte was returned and the
//   reading failure is the file's (none at the end of the file);
// - "token too long" only when the bytes left over begin with a line of at
//   least 65,536 bytes; "no data or error" only after 101 empty reads in a row;
// - no read is made after the file reported its end or a failure, none with
//   an empty span, and none after the reader said that no line follows.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert/line_reader.h"
#include "fuzz_check.h"

namespace {

using convert::LineReader;
using Status = os::ReadOutcome::Status;

constexpr std::size_t largestContent = 140 * 1024;
constexpr std::string_view sourceName = "R1.DAT";
constexpr std::string_view noProgressText = "multiple Read calls return no data or error";

// A file that hands out its bytes as the pattern says and records what it
// delivered and how it ended.
class PatternSource final : public os::ByteSource {
 public:
  PatternSource(std::string content, std::vector<std::size_t> readSizes, bool endsInFailure,
                bool endWithLastBytes)
      : content_(std::move(content)),
        readSizes_(std::move(readSizes)),
        endsInFailure_(endsInFailure),
        endWithLastBytes_(endWithLastBytes) {
    if (readSizes_.empty()) readSizes_.push_back(LineReader::kLargestBufferSize);
  }

  os::ReadOutcome read(std::span<char> into) override {
    FUZZ_CHECK(!endReported, "read after the end or a failure was reported");
    FUZZ_CHECK(!into.empty(), "read into an empty span");
    FUZZ_CHECK(into.size() <= LineReader::kLargestBufferSize, "read larger than the buffer");
    const std::size_t wanted = readSizes_[nextRead_++ % readSizes_.size()];
    const std::size_t count = std::min({wanted, into.size(), content_.size() - delivered});
    std::copy_n(content_.data() + delivered, count, into.data());
    delivered += count;
    emptyRun = count == 0 ? emptyRun + 1 : 0;

    const bool atEnd = delivered == content_.size();
    if (atEnd && (count == 0 || endWithLastBytes_) && wanted != 0) {
      endReported = true;
      if (endsInFailure_) return {count, Status::failure, util::Error{std::string(failureText)}};
      return {count, Status::endOfFile, {}};
    }
    return {count, Status::data, {}};
  }

  std::string_view deliveredBytes() const { return {content_.data(), delivered}; }

  static constexpr std::string_view failureText = "read R1.DAT: Input/output error";
  std::size_t delivered = 0;
  std::size_t emptyRun = 0;
  bool endReported = false;

 private:
  std::string content_;
  std::vector<std::size_t> readSizes_;
  std::size_t nextRead_ = 0;
  bool endsInFailure_;
  bool endWithLastBytes_;
};

std::string makeContent(FuzzedDataProvider& data) {
  std::string content;
  const int pieces = data.ConsumeIntegralInRange(0, 40);
  for (int i = 0; i < pieces && content.size() < largestContent; ++i) {
    if (data.ConsumeBool()) {
      content.append(data.ConsumeRandomLengthString(200));
    } else {
      // A long run of one byte: a line near, at or over the limit.
      const std::size_t near = LineReader::kLargestBufferSize - 2;
      const std::size_t length = data.ConsumeBool()
                                     ? near + data.ConsumeIntegralInRange<std::size_t>(0, 4)
                                     : data.ConsumeIntegralInRange<std::size_t>(0, 70000);
      content.append(length, data.ConsumeIntegral<char>());
    }
  }
  return content;
}

std::vector<std::size_t> makeReadSizes(FuzzedDataProvider& data) {
  std::vector<std::size_t> sizes;
  const int entries = data.ConsumeIntegralInRange(0, 16);
  for (int i = 0; i < entries; ++i) {
    switch (data.ConsumeIntegralInRange(0, 3)) {
      case 0:  // a burst of empty reads, around the tolerated number
        sizes.insert(sizes.end(), data.ConsumeIntegralInRange<std::size_t>(1, 110), 0);
        break;
      case 1:
        sizes.push_back(data.ConsumeIntegralInRange<std::size_t>(1, 16));
        break;
      default:
        sizes.push_back(data.ConsumeIntegralInRange<std::size_t>(1, 70000));
    }
  }
  return sizes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  const bool endsInFailure = data.ConsumeBool();
  const bool endWithLastBytes = data.ConsumeBool();
  std::vector<std::size_t> readSizes = makeReadSizes(data);
  std::string content = makeContent(data);

  PatternSource source(std::move(content), std::move(readSizes), endsInFailure, endWithLastBytes);
  LineReader reader(source, sourceName);
  std::vector<std::string> lines;
  while (auto line = reader.nextLine()) lines.emplace_back(line->text());
  const std::size_t deliveredAtStop = source.delivered;
  FUZZ_CHECK(!reader.nextLine(), "a line after the reader said that none follows");
  FUZZ_CHECK(source.delivered == deliveredAtStop, "a read after the reader said that none follows");

  // Walk the delivered bytes along the lines.
  const std::string_view delivered = source.deliveredBytes();
  std::size_t position = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    FUZZ_CHECK(line.size() <= LineReader::kLargestBufferSize, "a line longer than the buffer");
    FUZZ_CHECK(delivered.substr(position, line.size()) == line,
               "line " + std::to_string(i) + " is not the next bytes: " + fuzz::printable(line));
    position += line.size();
    const std::string_view rest = delivered.substr(position);
    if (rest.starts_with('\n') || rest.starts_with("\r\n")) {
      const std::size_t cr = rest[0] == '\r' ? 1 : 0;
      FUZZ_CHECK(line.size() + cr < LineReader::kLargestBufferSize,
                 "a line of 65,536 bytes or more before its LF");
      position += cr + 1;
      continue;
    }
    FUZZ_CHECK(i + 1 == lines.size(), "a line without its LF before the last line");
    FUZZ_CHECK(rest.empty() || rest == "\r", "the last line does not reach the end of the bytes");
    FUZZ_CHECK(!line.empty() || rest == "\r", "an empty last line made of no bytes");
    position += rest.size();
  }

  const std::optional<util::Error>& failure = reader.readingFailure();
  const std::string_view leftOver = delivered.substr(position);
  if (failure && failure->text.ends_with("token too long")) {
    FUZZ_CHECK(failure->text == "line reader on R1.DAT: token too long", failure->text);
    FUZZ_CHECK(!source.endReported, "the line limit after the file ended");
    FUZZ_CHECK(
        leftOver.size() >= LineReader::kLargestBufferSize &&
            leftOver.substr(0, LineReader::kLargestBufferSize).find('\n') == std::string_view::npos,
        "the line limit without a line that long");
  } else if (failure && failure->text == noProgressText) {
    FUZZ_CHECK(!source.endReported, "the no-progress failure after the file ended");
    FUZZ_CHECK(source.emptyRun == LineReader::kTolerableEmptyReads + 1,
               "the no-progress failure after " + std::to_string(source.emptyRun) + " empty reads");
    FUZZ_CHECK(leftOver.empty(), "bytes held back at the no-progress failure");
  } else {
    FUZZ_CHECK(source.endReported, "reading stopped before the file ended");
    FUZZ_CHECK(leftOver.empty(), "bytes held back at the end of the file");
    if (endsInFailure) {
      FUZZ_CHECK(failure && failure->text == PatternSource::failureText,
                 "the file's failure is not the reading failure");
    } else {
      FUZZ_CHECK(!failure, "a reading failure at the end of the file: " + failure->text);
    }
  }
  return 0;
}
