#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "convert/slacked_line.h"
#include "os/byte_stream.h"
#include "os/error.h"
#include "util/byte_scan.h"

namespace convert {

// Splits a DAT file into lines (LF, or CR LF; one CR before the LF is not
// part of the line). The read buffer starts at 4 KiB when first needed and
// doubles up to 64 KiB, which bounds the length of a line. Every line it
// gives has the slack of a SlackedLine around it.
class LineReader {
 public:
  static constexpr std::size_t kInitialBufferSize = 4096;
  static constexpr std::size_t kLargestBufferSize = 65536;
  // Reads in a row that deliver nothing and report nothing before reading
  // gives up; the next such read stops it.
  static constexpr int kTolerableEmptyReads = 100;

  // sourceName names the file in the line-limit failure's text.
  LineReader(os::ByteSource& source, std::string_view sourceName);

  // The next line, valid until the next call, with the slack the buffer
  // keeps around it; nullopt when no line follows. A line whose end is among
  // the bytes held is cut here, inline in the caller's loop, its end found
  // with the lane set `Lanes` of util/lanes.h (the caller's own); reading
  // and the end of the file are left to nextLineAfterHeld.
  template <class Lanes = util::FixedLanes>
  [[gnu::always_inline]] std::optional<SlackedLine> nextLine() {
    if (auto line = cutHeldLine<Lanes>()) return line;
    return nextLineAfterHeld();
  }

  // Why reading stopped; none when the file simply ended.
  [[nodiscard]] const std::optional<util::Error>& readingFailure() const { return failure_; }

 private:
  // The next line among the bytes held, taken off them; none when they hold
  // no LF (all of them are then scanned).
  template <class Lanes>
  [[gnu::always_inline]] std::optional<SlackedLine> cutHeldLine() {
    if (scanned_ < end_) {
      const char* lf = util::findByte<Lanes>({bytes() + scanned_, end_ - scanned_}, '\n');
      if (lf != nullptr) {
        const char* lineStart = bytes() + start_;
        auto length = static_cast<std::size_t>(lf - lineStart);
        start_ += length + 1;
        scanned_ = start_;
        return withoutTrailingCr(lineStart, length);
      }
      scanned_ = end_;
    }
    return std::nullopt;
  }
  // Every line is cut from the buffer, which has the slack of a SlackedLine
  // around it (see bytes()): the one place that vouches for a line's slack.
  static SlackedLine withoutTrailingCr(const char* data, std::size_t length) {
    if (length > 0 && data[length - 1] == '\r') --length;
    return SlackedLine({data, length});
  }
  // nextLine once the bytes held end without a line end.
  std::optional<SlackedLine> nextLineAfterHeld();
  // Moves or grows the buffer so that free space follows the held bytes.
  // False when one line fills the largest buffer: reading stops there.
  bool makeRoom();
  // Reads into the free space once it delivers something, and stops reading
  // at the end of the file, at a failure or when reads make no progress.
  void fill();
  void stop(std::optional<util::Error> failure);

  os::ByteSource& source_;
  std::string sourceName_;
  std::optional<util::Error> failure_;

  // The buffer and its slack before and after it.
  char* bytes() const { return storage_.get() + kLineSlackBefore; }

  std::unique_ptr<char[]> storage_;
  std::size_t capacity_ = 0;
  std::size_t start_ = 0;    // first unconsumed byte
  std::size_t scanned_ = 0;  // bytes from start_ up to here hold no LF
  std::size_t end_ = 0;      // end of the valid bytes
  bool stopped_ = false;     // no further read is made
};

}  // namespace convert
