#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <tuple>

#include "convert/output_buffer.h"
#include "util/error.h"

namespace convert {

// Encodes records as CSV lines ("," between values, CR LF at the end),
// quoting only the values that need it (the rule is in csv_quoting.h),
// value by value into the output buffer, which flushes where it fills: the
// plain way to write any line. Unquoted values are written byte for byte.
// Inside quotes a double quote is doubled, a CR is dropped, an LF becomes
// CR LF and every byte that begins no well-formed UTF-8 sequence becomes
// U+FFFD.
class CsvEncoder {
 public:
  explicit CsvEncoder(OutputBuffer& buffer) : buffer_(buffer) {}

  // None, or the first failure met; the rest of the record is then not written.
  [[nodiscard]] std::optional<util::Error> writeRecord(std::span<const std::string_view> values);
  // Hands the buffered bytes to the file; a failure stays kept in the buffer.
  void flush() { std::ignore = buffer_.flush(); }

 private:
  [[nodiscard]] std::optional<util::Error> writeValue(std::string_view value);
  [[nodiscard]] std::optional<util::Error> writeQuoted(std::string_view value);

  OutputBuffer& buffer_;
};

}  // namespace convert
