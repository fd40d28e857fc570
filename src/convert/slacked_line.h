#pragma once

#include <cassert>
#include <cstddef>
#include <string_view>

namespace convert {

// Bytes that may be read around a line, whatever they hold: a record's
// fields are then found in whole blocks and lanes without a test for where
// the line ends. The line reader keeps this room around its buffer.
inline constexpr std::size_t kLineSlackBefore = 16;
inline constexpr std::size_t kLineSlackAfter = 3 * 64;

// A text with at least `Before` readable bytes before it and `After` after
// it. A reader that reads past a text's ends takes it as the Slacked of what
// it reads (Slacked<0, 16> for 16 bytes from the start): a text with that
// much slack or more converts to it, one with less does not compile. Only
// the line reader, the tests and a part of a Slacked make one from bytes.
template <std::size_t Before, std::size_t After>
class Slacked {
 public:
  static constexpr std::size_t kBefore = Before;
  static constexpr std::size_t kAfter = After;

  // An empty text, with readable slack of its own.
  Slacked() : text_(kNothing + Before, kNothing + Before) {}
  // `text` must have `Before` readable bytes before it and `After` after it.
  explicit Slacked(std::string_view text) : text_(text) {}

  template <std::size_t NeedBefore, std::size_t NeedAfter>
  requires(NeedBefore <= Before && NeedAfter <= After) operator Slacked<NeedBefore, NeedAfter>()
      const {
    return Slacked<NeedBefore, NeedAfter>(text_);
  }

  std::string_view text() const { return text_; }

  // The bytes from `begin` to `end`, within the text: a part has at least
  // the slack of the whole.
  Slacked part(const char* begin, const char* end) const {
    assert(text_.data() <= begin && begin <= end && end <= text_.data() + text_.size());
    return Slacked({begin, static_cast<std::size_t>(end - begin)});
  }

 private:
  static constexpr char kNothing[Before + After] = {};
  std::string_view text_;
};

// A line with readable slack around it: made by the line reader, or by
// whoever else vouches for the room.
using SlackedLine = Slacked<kLineSlackBefore, kLineSlackAfter>;

}  // namespace convert
