#pragma once

#include <cassert>
#include <cstddef>
#include <string_view>

namespace test_support {
class SlackedCopy;
}

namespace convert {

class LineReader;

// Bytes that may be read around a line, whatever they hold: a record's
// fields are then found in whole blocks and lanes without a test for where
// the line ends. The line reader keeps this room around its buffer.
inline constexpr std::size_t kLineSlackBefore = 16;
inline constexpr std::size_t kLineSlackAfter = 3 * 64;

// Zeros, the readable slack of an empty Slacked. Defined once, in
// line_reader.cpp: as a constant of the template, each kind of Slacked had a
// copy of its own, which the Windows build's linker warned about.
extern const char kEmptySlack[kLineSlackBefore + kLineSlackAfter];

// A text with at least `Before` readable bytes before it and `After` after
// it. A reader that reads past a text's ends takes it as the Slacked of what
// it reads (Slacked<0, 16> for 16 bytes from the start): a text with that
// much slack or more converts to it, one with less does not compile.
//
// Only the one that keeps the room vouches for it: the line reader, which
// hands out every line as a SlackedLine, and the tests' SlackedCopy. Their
// constructor from bytes is private; everyone else gets a Slacked from them,
// as a part of one, or by the conversion to less slack.
template <std::size_t Before, std::size_t After>
class Slacked {
 public:
  // An empty text, with readable slack of its own.
  Slacked() : text_(kEmptySlack + Before, kEmptySlack + Before) {
    static_assert(Before + After <= sizeof kEmptySlack);
  }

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
  friend class LineReader;
  friend class test_support::SlackedCopy;
  template <std::size_t, std::size_t>
  friend class Slacked;

  // `text` must have `Before` readable bytes before it and `After` after it.
  explicit Slacked(std::string_view text) : text_(text) {}

  std::string_view text_;
};

// A line with readable slack around it, as the line reader hands it out.
using SlackedLine = Slacked<kLineSlackBefore, kLineSlackAfter>;

}  // namespace convert
