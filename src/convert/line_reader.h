#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "os/byte_stream.h"
#include "os/error.h"

namespace convert {

// Splits a DAT file into lines (LF, or CR LF; one CR before the LF is not
// part of the line). The read buffer starts at 4 KiB when first needed and
// doubles up to 64 KiB, which bounds the length of a line.
class LineReader {
 public:
  static constexpr std::size_t initialBufferSize = 4096;
  static constexpr std::size_t largestBufferSize = 65536;

  // sourceName names the file in the line-limit failure's text.
  LineReader(os::ByteSource& source, std::string_view sourceName);

  // The next line, valid until the next call; nullopt when no line follows.
  std::optional<std::string_view> nextLine();

  // Why reading stopped; none when the file simply ended.
  const std::optional<os::Error>& readingFailure() const { return failure_; }

 private:
  // Filled in by the implementation.
  os::ByteSource& source_;
  std::string sourceName_;
  std::optional<os::Error> failure_;
};

}  // namespace convert
