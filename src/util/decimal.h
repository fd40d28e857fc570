#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace util {

// The two decimal digits of a number below 100, at `at`.
inline void putTwoDigits(char* at, unsigned number) {
  at[0] = static_cast<char>('0' + number / 10);
  at[1] = static_cast<char>('0' + number % 10);
}

// The most bytes writeDecimal writes for a width of at most 20: a sign and
// 20 digits.
inline constexpr std::size_t kMaxDecimalSize = 21;

// Writes an integer in decimal at `out`, with a minus sign in front of a
// negative one and at least `width` (at most 20) digits, zero-padded: -5 with
// width 4 is "-0005". Gives the end of what it wrote. The magnitude is taken
// apart as unsigned, so the most negative value is written too.
template <std::integral Integer>
char* writeDecimal(char* out, Integer number, std::size_t width = 1) {
  std::uint64_t magnitude = static_cast<std::uint64_t>(number);
  if (number < 0) {
    magnitude = 0 - magnitude;
    *out++ = '-';
  }
  char digits[20];
  char* const end = digits + sizeof digits;
  char* first = end;
  do {
    *--first = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  const auto length = static_cast<std::size_t>(end - first);
  for (std::size_t n = length; n < width; ++n) *out++ = '0';
  std::memcpy(out, first, length);
  return out + length;
}

template <std::integral Integer>
void appendDecimal(std::string& out, Integer number, std::size_t width = 1) {
  char bytes[kMaxDecimalSize];
  out.append(bytes, writeDecimal(bytes, number, width));
}

}  // namespace util
