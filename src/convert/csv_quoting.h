#pragma once

// Which CSV values need quotes: a value is quoted when it is the two bytes
// "\.", when it holds a comma, a double quote, a CR or an LF, or when its
// first character (read as UTF-8) is white space; an empty value never is.

#include <cstddef>
#include <string_view>

#include "convert/slacked_line.h"
#include "util/lanes.h"

namespace convert {

// What comes between two values of a CSV line.
inline constexpr char kCsvSeparator = ',';

// The bytes that make a value need quotes wherever they are in it.
inline constexpr char kQuoteForcingBytes[] = {kCsvSeparator, '"', '\r', '\n'};

// The rule, for any value, byte by byte.
[[nodiscard]] bool needsQuotes(std::string_view value);

// needsQuotes for a value with 16 readable bytes from its start, whatever
// they hold (a field of a line with slack). A value of 1 to 16 bytes, other
// than 2, that begins with printable ASCII is settled by one 16-byte mask of
// the bytes that force quotes, made with the lane set `Lanes` of
// util/lanes.h; any other value gets needsQuotes.
template <class Lanes = util::BaselineLanes>
[[nodiscard, gnu::always_inline]] inline bool needsQuotesWithSlack(
    Slacked<0, util::kLaneSize> slacked) {
  const std::string_view value = slacked.text();
  const std::size_t size = value.size();
  if (size - 1 < util::kLaneSize && size != 2) {
    const auto lead = static_cast<unsigned char>(value.front());
    if (lead > 0x20 && lead < 0x80) {
      const unsigned forcing = Lanes::laneMaskOfAny(value.data(), kQuoteForcingBytes);
      return (forcing & ((1u << size) - 1)) != 0;
    }
  }
  return needsQuotes(value);
}

}  // namespace convert
