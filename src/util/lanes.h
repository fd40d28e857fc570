#pragma once

// Masks of 16 and 64 bytes at a time, one bit per byte (bit n for byte n),
// so that the places of a byte come out of a mask without looking at the
// bytes again.
//
// This header holds the program's one compile-time choice of processor
// instructions: SSE2 (on every x86-64) looks at 16 bytes at a time; without
// it, or in a build with FBF2CSV_PORTABLE defined (CMake's option of that
// name, the `portable` preset), 64-bit words from util/word.h look at eight
// (machines without SSE2 and big-endian ones take this way). Each operation
// is written once here for both; the word form of each stays callable by
// name (detail::...ByWords), so that the tests hold both to a plain twin on
// any machine.

#include <cstddef>
#include <cstdint>

#include "util/word.h"

#if defined(__SSE2__) && !defined(FBF2CSV_PORTABLE)
#define FBF2CSV_LANES_SSE2 1
#include <emmintrin.h>
#else
#define FBF2CSV_LANES_SSE2 0
#endif

namespace util {

// Whether the lane operations use SSE2 rather than words.
inline constexpr bool kLanesUseSse2 = FBF2CSV_LANES_SSE2 != 0;

// The bytes of a lane mask and of a block mask.
inline constexpr std::size_t kLaneSize = 16;
inline constexpr std::size_t kBlockSize = 64;

// The lowest and the highest byte (as unsigned values) allowed at each of
// the 16 places of a lane.
struct LaneRanges {
  unsigned char lowest[kLaneSize];
  unsigned char highest[kLaneSize];
};

namespace detail {

// The mask of `byte` in the `words` (at most eight) 64-bit words at `at`.
inline std::uint64_t maskByWords(const char* at, char byte, std::size_t words) {
  std::uint64_t mask = 0;
  for (std::size_t word = 0; word < words; ++word) {
    const std::uint64_t bits = matchingBits(loadLittleEndian<std::uint64_t>(at + word * 8), byte);
    mask |= std::uint64_t{gatherHighBits(bits)} << (word * 8);
  }
  return mask;
}

inline std::uint64_t blockMaskByWords(const char* at, char byte) {
  return maskByWords(at, byte, kBlockSize / 8);
}

inline bool bytesWithinOneByOne(const char* at, const LaneRanges& ranges) {
  bool within = true;
  for (std::size_t n = 0; n < kLaneSize; ++n) {
    const auto byte = static_cast<unsigned char>(at[n]);
    within &= byte >= ranges.lowest[n] && byte <= ranges.highest[n];
  }
  return within;
}

#if FBF2CSV_LANES_SSE2
inline __m128i loadLane(const char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// Bit n for each of the 16 bytes whose high bit is set in `lanes`.
inline unsigned highBits(__m128i lanes) { return static_cast<unsigned>(_mm_movemask_epi8(lanes)); }

inline __m128i equalLanes(__m128i bytes, char byte) {
  return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(byte));
}
#endif

}  // namespace detail

// The mask of `byte` in the 16 bytes at `at`: bit n is set when at[n] is
// the byte.
inline unsigned laneMask(const char* at, char byte) {
#if FBF2CSV_LANES_SSE2
  return detail::highBits(detail::equalLanes(detail::loadLane(at), byte));
#else
  return static_cast<unsigned>(detail::maskByWords(at, byte, kLaneSize / 8));
#endif
}

// The mask of `byte` in the 64 bytes at `at`.
inline std::uint64_t blockMask(const char* at, char byte) {
#if FBF2CSV_LANES_SSE2
  auto lane = [&](std::size_t offset) { return std::uint64_t{laneMask(at + offset, byte)}; };
  return lane(0) | lane(16) << 16 | lane(32) << 32 | lane(48) << 48;
#else
  return detail::blockMaskByWords(at, byte);
#endif
}

// The mask of the 16 bytes at `at` that are any of the four bytes.
inline unsigned laneMaskOfAny(const char* at, const char (&bytes)[4]) {
#if FBF2CSV_LANES_SSE2
  const __m128i lane = detail::loadLane(at);
  return detail::highBits(_mm_or_si128(
      _mm_or_si128(detail::equalLanes(lane, bytes[0]), detail::equalLanes(lane, bytes[1])),
      _mm_or_si128(detail::equalLanes(lane, bytes[2]), detail::equalLanes(lane, bytes[3]))));
#else
  return laneMask(at, bytes[0]) | laneMask(at, bytes[1]) | laneMask(at, bytes[2]) |
         laneMask(at, bytes[3]);
#endif
}

// Whether each of the 16 bytes at `at` lies within the range of its place.
inline bool bytesWithin(const char* at, const LaneRanges& ranges) {
#if FBF2CSV_LANES_SSE2
  const __m128i bytes = detail::loadLane(at);
  const __m128i lowest = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ranges.lowest));
  const __m128i highest = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ranges.highest));
  const __m128i aboveLowest = _mm_cmpeq_epi8(_mm_max_epu8(bytes, lowest), bytes);
  const __m128i belowHighest = _mm_cmpeq_epi8(_mm_min_epu8(bytes, highest), bytes);
  return detail::highBits(_mm_and_si128(aboveLowest, belowHighest)) == 0xFFFF;
#else
  return detail::bytesWithinOneByOne(at, ranges);
#endif
}

}  // namespace util
