#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "convert/output_buffer.h"
#include "os/error.h"

namespace convert {

// Encodes records as CSV lines ("," between values, CR LF at the end),
// quoting only the values that need it (the rule is in csv_quoting.h),
// straight into the output buffer. Unquoted values are written byte for
// byte. Inside quotes a double quote is doubled, a CR is dropped, an LF
// becomes CR LF and every byte that begins no well-formed UTF-8 sequence
// becomes U+FFFD.
class CsvEncoder;

// A record whose values are the same in every line but in a few columns. The
// fixed values and the separators around them are joined once, when the
// template is made, so that a line then costs only the encoding of the values
// that vary. A line written through it reaches the file as the whole record
// written by writeRecord would, byte for byte and piece for piece.
class RecordTemplate {
 public:
  // `record` holds a value for every column; `varying` names the columns
  // (from 0, ascending) whose values each line supplies instead. The fixed
  // values must be values that need no quotes. `neverQuoted` names varying
  // columns whose values are made so that they never need quotes (such as a
  // TimestampText): a line that fits in the buffer skips the test for them.
  RecordTemplate(std::span<const std::string_view> record, std::span<const std::size_t> varying,
                 std::span<const std::size_t> neverQuoted = {});

 private:
  friend class CsvEncoder;
  friend class MeterReadRowWriter;
  // The encoded text before each varying value, with its separators, and
  // after the last one, with the line end: one more than varying values.
  std::vector<std::string> pieces_;
  std::size_t piecesSize_ = 0;
  // Bit i set: varying value i is tested for quotes.
  std::uint64_t testedVarying_ = 0;
  // When no piece is longer than a slot: the pieces, each at the start of
  // a slot of its own, so that a line moves each in one fixed-size copy.
  static constexpr std::size_t kSlotSize = 16;
  std::string slots_;
};

class CsvEncoder {
 public:
  explicit CsvEncoder(OutputBuffer& buffer) : buffer_(buffer) {}

  // None, or the first failure met; the rest of the record is then not written.
  [[nodiscard]] std::optional<util::Error> writeRecord(std::span<const std::string_view> values);
  // The template's record with `varying` in its varying columns, in order
  // (as many values as the template has varying columns).
  [[nodiscard]] std::optional<util::Error> writeRecord(const RecordTemplate& record,
                                                       std::span<const std::string_view> varying);
  // Hands the buffered bytes to the file; a failure stays kept in the buffer.
  void flush() { std::ignore = buffer_.flush(); }
  // The buffer's kept failure, if any.
  [[nodiscard]] std::optional<util::Error> failure() const { return buffer_.keptFailure(); }

 private:
  // Value by value through the buffer's writes, flushing where it fills.
  [[nodiscard]] std::optional<util::Error> writeRecordByValue(
      std::span<const std::string_view> values);
  [[nodiscard]] std::optional<util::Error> writeRecordByValue(
      const RecordTemplate& record, std::span<const std::string_view> varying);
  [[nodiscard]] std::optional<util::Error> writeValue(std::string_view value);
  [[nodiscard]] std::optional<util::Error> writeQuoted(std::string_view value);

  OutputBuffer& buffer_;
};

}  // namespace convert
