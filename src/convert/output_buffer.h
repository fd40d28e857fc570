#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "os/byte_stream.h"
#include "util/error.h"
#include "util/short_copy.h"

namespace convert {

// 4 KiB in front of the CSV file. The file receives one write per full buffer
// and one at the flush. The first failed or short write is kept, and from then
// on no byte reaches the file and every call returns that failure.
//
// The array lives inside the object, so the buffer takes no other memory. It
// does not own the file: whoever opened the file closes it.
class OutputBuffer {
 public:
  static constexpr std::size_t kCapacity = 4096;

  explicit OutputBuffer(os::ByteSink& file) : file_(file) {}
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  // Stores the bytes, flushing whenever the buffer is full.
  [[nodiscard]] std::optional<util::Error> writeText(std::string_view text) {
    if (!failure_ && text.size() <= kCapacity - filled_) {
      util::copyShort(bytes_.data() + filled_, text.data(), text.size());
      filled_ += text.size();
      return std::nullopt;
    }
    return writeTextPastEnd(text);
  }

  [[nodiscard]] std::optional<util::Error> writeByte(char byte) {
    if (!failure_ && filled_ < kCapacity) {
      bytes_[filled_++] = byte;
      return std::nullopt;
    }
    return writeByteAfterFlush(byte);
  }

  // Stores the UTF-8 encoding of a code point. The encoding of a character is
  // never split across two writes to the file: with fewer than four bytes
  // free, the buffer is flushed first. A value that is no Unicode scalar value
  // (a surrogate, or above U+10FFFF) is stored as U+FFFD.
  [[nodiscard]] std::optional<util::Error> writeCharacter(char32_t codePoint);

  // Hands every filled byte to the file in one write, without retrying. When
  // the file takes fewer bytes than offered, the bytes it took are dropped,
  // the rest move to the front and the failure ("short write" when the file
  // reported none) is kept.
  [[nodiscard]] std::optional<util::Error> flush();

  [[nodiscard]] std::optional<util::Error> keptFailure() const { return failure_; }

  // Where the next `size` bytes go when they fit without a flush and no
  // failure is kept, else nullptr. Bytes stored there count once commitUpTo()
  // is called with their end. This lets a whole line be stored at once.
  char* reserve(std::size_t size) {
    return !failure_ && size <= kCapacity - filled_ ? bytes_.data() + filled_ : nullptr;
  }
  // Given the end of the bytes stored there, the count of the bytes filled is
  // made anew from it, not loaded again after them.
  void commitUpTo(const char* end) { filled_ = static_cast<std::size_t>(end - bytes_.data()); }

 private:
  friend struct OutputBufferProbe;  // lets the tests see the bytes held back

  [[nodiscard]] std::optional<util::Error> writeTextPastEnd(std::string_view text);
  [[nodiscard]] std::optional<util::Error> writeByteAfterFlush(char byte);

  os::ByteSink& file_;
  std::size_t filled_ = 0;
  std::optional<util::Error> failure_;
  std::array<char, kCapacity> bytes_;
};

}  // namespace convert
