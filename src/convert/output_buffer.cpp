/*
 * Takes over when the inline writers find no room or a kept failure, and encodes characters beyond
 * ASCII straight into the buffer. Each path makes room through flush(), which alone calls the file
 * and sets failure_. The destructor writes nothing, so the last bytes need a closing flush().
 */
#include "convert/output_buffer.h"

#include <algorithm>
#include <span>

#include "os/utf8.h"
#include "util/words.h"

namespace convert {

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

bool isScalarValue(char32_t codePoint) {
  return codePoint <= 0x10FFFF && (codePoint < 0xD800 || codePoint > 0xDFFF);
}

}  // namespace

std::optional<util::Error> OutputBuffer::writeTextPastEnd(std::string_view text) {
  std::size_t taken = 0;
  // With 4000 bytes held, a text of 5000 goes in as 96, 4096 and 808, with two flushes. A text
  // that fits exactly leaves the buffer full, unflushed.
  while (!failure_ && text.size() - taken > kCapacity - filled_) {
    std::size_t piece = kCapacity - filled_;
    std::memcpy(bytes_.data() + filled_, text.data() + taken, piece);
    filled_ += piece;
    taken += piece;
    if (auto failure = flush()) return failure;
  }
  if (failure_) return failure_;
  std::size_t rest = text.size() - taken;
  std::memcpy(bytes_.data() + filled_, text.data() + taken, rest);
  filled_ += rest;
  return std::nullopt;
}

std::optional<util::Error> OutputBuffer::writeByteAfterFlush(char byte) {
  if (failure_) return failure_;
  if (filled_ == kCapacity) {
    if (auto failure = flush()) return failure;
  }
  bytes_[filled_++] = byte;
  return std::nullopt;
}

std::optional<util::Error> OutputBuffer::writeCharacter(char32_t codePoint) {
  if (codePoint < 0x80) return writeByte(static_cast<char>(codePoint));
  if (failure_) return failure_;
  // Room must exist before encoding, which writes in place; U+FFFD takes three bytes, so it fits
  // too.
  if (kCapacity - filled_ < 4) {
    if (auto failure = flush()) return failure;
  }
  if (!isScalarValue(codePoint)) codePoint = kReplacementCharacter;

  filled_ += os::encodeUtf8(codePoint, bytes_.data() + filled_);
  return std::nullopt;
}

std::optional<util::Error> OutputBuffer::flush() {
  if (failure_) return failure_;
  if (filled_ == 0) return std::nullopt;
  os::WriteOutcome outcome = file_.write(std::span<const char>(bytes_.data(), filled_));
  // The clamp keeps filled_ - taken from wrapping if the count exceeds the offer.
  std::size_t taken = std::min(outcome.count, filled_);
  if (!outcome.failure && taken == filled_) {
    filled_ = 0;
    return std::nullopt;
  }
  // The two ranges may overlap, which memcpy does not allow.
  std::memmove(bytes_.data(), bytes_.data() + taken, filled_ - taken);
  filled_ -= taken;
  failure_ = outcome.failure ? std::move(outcome.failure)
                             : util::Error{std::string(util::words::kShortWrite)};
  return failure_;
}

}  // namespace convert
