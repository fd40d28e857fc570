// The CSV encoder and its output buffer, as a round trip: records of
// arbitrary values are encoded into a file that may fail or take fewer bytes
// at any write, and the file's bytes are read back with a small CSV reader of
// this target's own.
//
// Properties:
// - with a file that takes everything, the bytes read back give every record
//   with its values, where a value that needs quotes (it is "\.", holds a
//   comma, a double quote, a CR or an LF, or begins with a white-space
//   character) comes back with each byte that begins no well-formed UTF-8
//   sequence as U+FFFD, each CR dropped and each LF as CR LF, and every other
//   value comes back byte for byte; quoted values are valid UTF-8;
// - the file gets one write per full buffer (at most three bytes short of
//   4 KiB, which a character's encoding may leave free) and one at the flush;
// - when a write fails or comes up short, what the file took is a prefix of
//   the full encoding, no write follows, and the failure is reported: by the
//   record being written, or kept for the flush.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert/csv_encoder.h"
#include "convert/output_buffer.h"
#include "fuzz_check.h"

namespace {

using convert::OutputBuffer;

// A file that takes everything until the chosen write, which fails or takes
// fewer bytes than offered.
class FaultyFile final : public os::ByteSink {
 public:
  FaultyFile(std::optional<std::size_t> faultyWrite, bool failsOutright, std::size_t shortBy)
      : faultyWrite_(faultyWrite), failsOutright_(failsOutright), shortBy_(shortBy) {}

  os::WriteOutcome write(std::span<const char> bytes) override {
    FUZZ_CHECK(!faulted, "a write after a failed or short write");
    FUZZ_CHECK(!bytes.empty(), "an empty write");
    writeSizes.push_back(bytes.size());
    if (faultyWrite_ && writeSizes.size() - 1 == *faultyWrite_) {
      faulted = true;
      if (failsOutright_) return {0, util::Error{"write R1.csv: No space left on device"}};
      const std::size_t taken = bytes.size() - std::min(bytes.size(), 1 + shortBy_);
      content.append(bytes.data(), taken);
      return {taken, std::nullopt};
    }
    content.append(bytes.data(), bytes.size());
    return {bytes.size(), std::nullopt};
  }

  std::string content;
  std::vector<std::size_t> writeSizes;
  bool faulted = false;

 private:
  std::optional<std::size_t> faultyWrite_;
  bool failsOutright_;
  std::size_t shortBy_;
};

// Unicode's White_Space characters.
bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool needsQuotes(std::string_view value) {
  if (value.empty()) return false;
  if (value == "\\.") return true;
  if (value.find_first_of(",\"\r\n") != std::string_view::npos) return true;
  const fuzz::Utf8Step first = fuzz::decodeUtf8(value);
  return first.valid && isWhiteSpace(first.codePoint);
}

// What a value reads back as.
std::string readBack(std::string_view value) {
  if (!needsQuotes(value)) return std::string(value);
  std::string out;
  while (!value.empty()) {
    const fuzz::Utf8Step step = fuzz::decodeUtf8(value);
    if (!step.valid) {
      fuzz::appendUtf8(out, 0xFFFD);
    } else if (step.codePoint == '\n') {
      out.append("\r\n");
    } else if (step.codePoint != '\r') {
      out.append(value.substr(0, step.length));
    }
    value.remove_prefix(step.length);
  }
  return out;
}

// Reads one record ended by CR LF: values separated by commas, each either
// plain (no comma, double quote, CR or LF) or quoted, with "" for a double
// quote inside. Nothing when the text is no such record.
std::optional<std::vector<std::string>> readRecord(std::string_view text, std::size_t& at) {
  std::vector<std::string> values;
  for (;;) {
    std::string value;
    if (at < text.size() && text[at] == '"') {
      ++at;
      for (;;) {
        if (at == text.size()) return std::nullopt;
        if (text[at] == '"') {
          if (at + 1 < text.size() && text[at + 1] == '"') {
            value.push_back('"');
            at += 2;
            continue;
          }
          ++at;
          break;
        }
        value.push_back(text[at++]);
      }
      FUZZ_CHECK(fuzz::isValidUtf8(value),
                 "a quoted value that is not UTF-8: " + fuzz::printable(value));
    } else {
      while (at < text.size() && text[at] != ',' && text[at] != '\r') {
        if (text[at] == '"' || text[at] == '\n') return std::nullopt;
        value.push_back(text[at++]);
      }
    }
    values.push_back(std::move(value));
    if (at < text.size() && text[at] == ',') {
      ++at;
      continue;
    }
    if (text.substr(at, 2) != "\r\n") return std::nullopt;
    at += 2;
    return values;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  std::optional<std::size_t> faultyWrite;
  if (data.ConsumeBool()) faultyWrite = data.ConsumeIntegralInRange<std::size_t>(0, 4);
  const bool failsOutright = data.ConsumeBool();
  const auto shortBy = data.ConsumeIntegralInRange<std::size_t>(0, 5000);
  const bool longValues = data.ConsumeBool();

  std::vector<std::vector<std::string>> records(data.ConsumeIntegralInRange<std::size_t>(1, 30));
  for (auto& values : records) {
    values.resize(data.ConsumeIntegralInRange<std::size_t>(0, 12));
    for (auto& value : values) {
      value = data.ConsumeRandomLengthString(200);
      // Now and then a long value, so that records cross the 4 KiB writes.
      if (longValues && !value.empty() && data.ConsumeBool()) {
        const std::string piece = value;
        while (value.size() < 3000) value.append(piece);
      }
    }
  }

  FaultyFile file(faultyWrite, failsOutright, shortBy);
  OutputBuffer buffer(file);
  convert::CsvEncoder csv(buffer);
  std::optional<util::Error> reported;
  for (const auto& values : records) {
    std::vector<std::string_view> views(values.begin(), values.end());
    if ((reported = csv.writeRecord(views))) break;
  }
  csv.flush();
  const std::optional<util::Error> kept = buffer.keptFailure();

  if (file.faulted) {
    FUZZ_CHECK(kept.has_value(), "a failed or short write that is not kept");
    if (failsOutright) {
      FUZZ_CHECK(kept->text == "write R1.csv: No space left on device", kept->text);
    } else {
      FUZZ_CHECK(kept->text == "short write", kept->text);
    }
    FUZZ_CHECK(!reported || reported->text == kept->text, "a different failure reported");
    // The full encoding, made again with a file that takes everything.
    FaultyFile whole(std::nullopt, false, 0);
    OutputBuffer wholeBuffer(whole);
    convert::CsvEncoder wholeCsv(wholeBuffer);
    for (const auto& values : records) {
      std::vector<std::string_view> views(values.begin(), values.end());
      FUZZ_CHECK(!wholeCsv.writeRecord(views), "a file that takes everything failed");
    }
    wholeCsv.flush();
    FUZZ_CHECK(whole.content.starts_with(file.content), "the file took bytes not in the encoding");
    FUZZ_CHECK(file.content.size() < whole.content.size(), "a fault that lost no byte");
    return 0;
  }

  FUZZ_CHECK(!reported && !kept, "a failure without a faulty write");
  for (std::size_t i = 0; i + 1 < file.writeSizes.size(); ++i) {
    FUZZ_CHECK(file.writeSizes[i] + 3 >= OutputBuffer::kCapacity &&
                   file.writeSizes[i] <= OutputBuffer::kCapacity,
               "a write of " + std::to_string(file.writeSizes[i]) + " bytes before the flush");
  }
  std::size_t at = 0;
  for (const auto& values : records) {
    std::optional<std::vector<std::string>> read = readRecord(file.content, at);
    FUZZ_CHECK(read.has_value(),
               "the encoding does not read back as a record at byte " + std::to_string(at));
    std::vector<std::string> expected;
    for (const auto& value : values) expected.push_back(readBack(value));
    if (expected.empty()) expected.emplace_back();  // no value at all reads as one empty value
    FUZZ_CHECK(read->size() == expected.size(), "the number of values changed");
    for (std::size_t i = 0; i < expected.size(); ++i) {
      FUZZ_CHECK((*read)[i] == expected[i], "value " + std::to_string(i) + " " +
                                                fuzz::printable(values.empty() ? "" : values[i]) +
                                                " read back as " + fuzz::printable((*read)[i]));
    }
  }
  FUZZ_CHECK(at == file.content.size(), "bytes after the last record");
  return 0;
}
