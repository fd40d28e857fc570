#pragma once

// Which CSV values need quotes: a value is quoted when it is the two bytes
// "\.", when it holds a comma, a double quote, a CR or an LF, or when its
// first character (read as UTF-8) is white space; an empty value never is.

#include <cstdint>
#include <cstring>
#include <string_view>

#include "util/byte_scan.h"

namespace convert {

namespace detail {

template <typename Word>
Word load(const char* bytes) {
  Word word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// A word with `byte` in every byte lane.
template <typename Word>
constexpr Word lanes(unsigned char byte) {
  return static_cast<Word>(~Word{0} / 0xFF * byte);
}

// Nonzero exactly when some lane of the word is zero.
template <typename Word>
Word zeroLanes(Word word) {
  return (word - lanes<Word>(0x01)) & ~word & lanes<Word>(0x80);
}

// Nonzero exactly when some lane of the word is below `limit` (at most 0x80).
template <typename Word>
Word lanesBelow(Word word, unsigned char limit) {
  return (word - lanes<Word>(limit)) & ~word & lanes<Word>(0x80);
}

// Whether every byte of the word below the hyphen is a space: a space is
// the one such byte that forces no quotes inside a value. The lanes found
// below the hyphen may include a false one (after a borrow), which only
// sends the value to the full test; the space lanes are exact.
template <typename Word>
bool onlySpacesBelowHyphen(Word word) {
  const Word below = lanesBelow<Word>(word, '-');
  if (below == 0) return true;
  const Word x = word ^ lanes<Word>(' ');
  const Word low7 = lanes<Word>(0x7F);
  const Word spaces = static_cast<Word>(~(((x & low7) + low7) | x | low7));
  return (below & ~spaces) == 0;
}

}  // namespace detail

// The full test, for any value.
[[nodiscard]] bool testQuotes(std::string_view value);

// The usual serial number or read value, 4 to 16 bytes that begin with
// printable ASCII and hold no byte below the hyphen but spaces, is settled
// by two overlapping words: it cannot be "\.", begin with white space or
// hold a byte that forces quotes. Any other value gets the full test.
[[nodiscard, gnu::always_inline]] inline bool needsQuotes(std::string_view value) {
  const std::size_t size = value.size();
  const auto lead = static_cast<unsigned char>(size > 0 ? value.front() : 0);
  if (size >= 4 && size <= 16 && lead > 0x20 && lead < 0x80) {
    if (size >= 8) {
      if (detail::onlySpacesBelowHyphen(detail::load<std::uint64_t>(value.data())) &&
          detail::onlySpacesBelowHyphen(detail::load<std::uint64_t>(value.data() + size - 8))) {
        return false;
      }
    } else if (detail::onlySpacesBelowHyphen(detail::load<std::uint32_t>(value.data())) &&
               detail::onlySpacesBelowHyphen(
                   detail::load<std::uint32_t>(value.data() + size - 4))) {
      return false;
    }
  }
  return testQuotes(value);
}

// needsQuotes for a value with 16 readable bytes from its start, whatever
// they hold (a field of a line with slack). A value of 1 to 16 bytes, other
// than 2, that begins with printable ASCII is settled by one 16-byte mask of
// the bytes that force quotes; any other value gets needsQuotes.
[[nodiscard, gnu::always_inline]] inline bool needsQuotesWithSlack(std::string_view value) {
  const std::size_t size = value.size();
  if (size - 1 < 16 && size != 2) {
    const auto lead = static_cast<unsigned char>(value.front());
    if (lead > 0x20 && lead < 0x80) {
      const unsigned forcing = util::laneMaskOfAny(value.data(), ',', '"', '\r', '\n');
      return (forcing & ((1u << size) - 1)) != 0;
    }
  }
  return needsQuotes(value);
}

}  // namespace convert
