#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace convert {

namespace detail {
template <typename Word>
void copyWord(char* to, const char* from) {
  Word word;
  std::memcpy(&word, from, sizeof word);
  std::memcpy(to, &word, sizeof word);
}
}  // namespace detail

// Copies bytes that do not overlap. Most values of a row are a few bytes long:
// these are copied with at most two overlapping word moves instead of a call.
inline void copyShort(char* to, const char* from, std::size_t size) {
  if (size > 16) {
    std::memcpy(to, from, size);
  } else if (size >= 8) {
    detail::copyWord<std::uint64_t>(to, from);
    detail::copyWord<std::uint64_t>(to + size - 8, from + size - 8);
  } else if (size >= 4) {
    detail::copyWord<std::uint32_t>(to, from);
    detail::copyWord<std::uint32_t>(to + size - 4, from + size - 4);
  } else if (size > 0) {
    to[0] = from[0];
    to[size / 2] = from[size / 2];
    to[size - 1] = from[size - 1];
  }
}

}  // namespace convert
