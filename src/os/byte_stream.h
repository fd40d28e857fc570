#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "util/error.h"

namespace os {

// What one read call gave: the bytes it placed, and whether the stream ended
// or failed with them. Bytes delivered together with an end or a failure count.
struct [[nodiscard]] ReadOutcome {
  enum class Status { data, endOfFile, failure };
  std::size_t count = 0;
  Status status = Status::data;
  util::Error error;  // set when status is failure
};

// Something bytes are read from: a file, or a fake in the tests.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual ReadOutcome read(std::span<char> into) = 0;
};

// What one write call took. A sink may take fewer bytes than offered without
// reporting a failure; the caller decides what that means.
struct [[nodiscard]] WriteOutcome {
  std::size_t count = 0;
  std::optional<util::Error> failure;
};

// Something bytes are written to: a file, or a fake in the tests.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual WriteOutcome write(std::span<const char> bytes) = 0;
};

}  // namespace os
