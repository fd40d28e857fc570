#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "convert/output_buffer.h"
#include "os/error.h"

namespace convert {

// Encodes records as CSV lines ("," between values, CR LF at the end),
// quoting only the values that need it, straight into the output buffer.
//
// A value is quoted when it is the two bytes "\.", when it holds a comma, a
// double quote, a CR or an LF, or when its first character (read as UTF-8) is
// white space; an empty value never is. Unquoted values are written byte for
// byte. Inside quotes a double quote is doubled, a CR is dropped, an LF
// becomes CR LF and every byte that begins no well-formed UTF-8 sequence
// becomes U+FFFD.
class CsvEncoder {
 public:
  explicit CsvEncoder(OutputBuffer& buffer) : buffer_(buffer) {}

  // None, or the first failure met; the rest of the record is then not written.
  std::optional<os::Error> writeRecord(std::span<const std::string_view> values);
  // Hands the buffered bytes to the file; a failure stays kept in the buffer.
  void flush() { buffer_.flush(); }
  // The buffer's kept failure, if any.
  std::optional<os::Error> failure() const { return buffer_.keptFailure(); }

 private:
  // Value by value through the buffer's writes, flushing where it fills.
  std::optional<os::Error> writeRecordByValue(std::span<const std::string_view> values);
  std::optional<os::Error> writeQuoted(std::string_view value);

  OutputBuffer& buffer_;
};

}  // namespace convert
