#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "util/word.h"

namespace util {

namespace detail {
template <std::unsigned_integral Word>
void copyWord(char* to, const char* from) {
  storeWord(to, loadWord<Word>(from));
}

// Sixteen bytes moved as one: a fixed-size copy the compiler makes with one
// vector load and store (two words without vectors), never a call.
inline void copy16(char* to, const char* from) { std::memcpy(to, from, 16); }
}  // namespace detail

// Copies bytes that do not overlap. A row's values are a few bytes long, the
// datetime column some twenty: up to 32 bytes are copied with at most two
// overlapping moves instead of a call, which on Windows reaches a C library
// function of its own.
inline void copyShort(char* to, const char* from, std::size_t size) {
  if (size > 32) {
    std::memcpy(to, from, size);
  } else if (size > 16) {
    detail::copy16(to, from);
    detail::copy16(to + size - 16, from + size - 16);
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

}  // namespace util
