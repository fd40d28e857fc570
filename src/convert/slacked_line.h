#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace convert {

// Bytes that may be read around a line, whatever they hold: a record's
// fields are then found in whole blocks and words without a test for where
// the line ends. The line reader keeps this room around its buffer.
inline constexpr std::size_t kLineSlackBefore = 16;
inline constexpr std::size_t kLineSlackAfter = 3 * 64;

// A line with readable slack around it: made by the line reader, or by
// whoever else vouches for the room.
class SlackedLine {
 public:
  // `text` must have kLineSlackBefore readable bytes before it and
  // kLineSlackAfter after it.
  explicit SlackedLine(std::string_view text) : text_(text) {}
  std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

// A copy of a line that lives elsewhere, given its slack: each byte of the
// slack is `filler`.
class SlackedCopy {
 public:
  explicit SlackedCopy(std::string_view text, char filler = '\0')
      : bytes_(std::string(kLineSlackBefore, filler) + std::string(text) +
               std::string(kLineSlackAfter, filler)),
        size_(text.size()) {}
  SlackedLine line() const { return SlackedLine({bytes_.data() + kLineSlackBefore, size_}); }

 private:
  std::string bytes_;
  std::size_t size_;
};

}  // namespace convert
