#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "convert/output_buffer.h"
#include "os/error.h"

namespace convert {

// Encodes records as CSV lines ("," between values, CR LF at the end),
// quoting only the values that need it, straight into the output buffer.
class CsvEncoder {
 public:
  explicit CsvEncoder(OutputBuffer& buffer);
  // None, or the first failure met; the rest of the record is then not written.
  std::optional<os::Error> writeRecord(std::span<const std::string_view> values);
  // Hands the buffered bytes to the file; a failure stays kept in the buffer.
  void flush();
  // The buffer's kept failure, if any.
  std::optional<os::Error> failure() const;
};

}  // namespace convert
