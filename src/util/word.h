#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace util {

// The eight bytes at `at` as a 64-bit word whose lowest byte is at[0], on a
// machine of either byte order: a text is then tested eight bytes at a time
// with the same masks everywhere.
inline std::uint64_t loadLittleEndian64(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
  return word;
}

}  // namespace util
