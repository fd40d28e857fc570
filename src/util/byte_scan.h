#pragma once

// Finding every place of one byte in a text, the hot loop of taking a
// record's fields. This header is where the program chooses, when it is
// compiled, which of the processor's instructions do it: 16 bytes at a time
// with SSE2 (on every x86-64), else 8 bytes at a time in a 64-bit word on a
// little-endian machine, else byte by byte.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace util {

namespace detail {

// The high bit of every byte of the word that is `byte`, and no other bit:
// unlike the shorter test for a zero byte, no borrow runs into the next
// byte, so every set bit is a match.
inline std::uint64_t matchingBits(std::uint64_t word, char byte) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  const std::uint64_t x = word ^ (0x0101010101010101ull * static_cast<unsigned char>(byte));
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

}  // namespace detail

// Calls found(place) for every place of `byte` in the text, from left to
// right, until it returns false.
template <typename Found>
void forEachByte(std::string_view text, char byte, Found found) {
  const char* at = text.data();
  const char* const end = text.data() + text.size();
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(byte);
  for (; end - at >= 16; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    for (auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
         bits != 0; bits &= bits - 1) {
      if (!found(at + std::countr_zero(bits))) return;
    }
  }
#endif
  // The bit of a byte gives its place only on a little-endian machine.
  if constexpr (std::endian::native == std::endian::little) {
    for (; end - at >= 8; at += 8) {
      std::uint64_t word;
      std::memcpy(&word, at, sizeof word);
      for (std::uint64_t bits = detail::matchingBits(word, byte); bits != 0; bits &= bits - 1) {
        if (!found(at + std::countr_zero(bits) / 8)) return;
      }
    }
  }
  for (; at != end; ++at) {
    if (*at == byte && !found(at)) return;
  }
}

}  // namespace util
