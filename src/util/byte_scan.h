#pragma once

// Finding the places of one byte in a text, the hot loops of cutting lines
// and taking a record's fields.
//
// Every place of a byte (a record's separators): a text is looked at in
// blocks of 64 bytes, each turned into a 64-bit mask with one bit per byte
// (bit n for byte n), so that the places of a block come out of its mask
// without looking at the bytes again.
//
// The first place of a byte (a line's end): findByte.
//
// This header is where the program chooses, when it is compiled, which of the
// processor's instructions look at the bytes: 16 bytes at a time with SSE2
// (on every x86-64), else 8 bytes at a time in 64-bit words; and whether the
// first place is found by the C library's memchr, where that is known to be
// faster than these loops (the GNU C library's looks at 32 bytes at a time
// where the processor can), or by them (the Windows C library's looks at one
// byte at a time).

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "util/word.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace util {

// The bytes a block mask covers.
inline constexpr std::size_t kBlockSize = 64;

namespace detail {

// The high bit of every byte of the word that is `byte`, and no other bit:
// unlike the shorter test for a zero byte, no borrow runs into the next
// byte, so every set bit is a match.
inline std::uint64_t matchingBits(std::uint64_t word, char byte) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  const std::uint64_t x = word ^ (0x0101010101010101ull * static_cast<unsigned char>(byte));
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// The high bits of the eight bytes of a word gathered into the low eight
// bits, the bit of byte n at n: shifted down to 8n, the multiplication moves
// it up to 56 + n, and no two partial products meet in one bit, so nothing
// carries.
inline unsigned gatherHighBits(std::uint64_t highBits) {
  constexpr std::uint64_t kGather = 0x0102040810204080ull;
  return static_cast<unsigned>(((highBits >> 7) * kGather) >> 56);
}

// The mask of `byte` in the `words` (at most eight) 64-bit words at `at`:
// the words are read in the machine's byte order, so on a big-endian machine
// the bytes of each word are first put in the order of the text.
inline std::uint64_t maskByWords(const char* at, char byte, std::size_t words) {
  std::uint64_t mask = 0;
  for (std::size_t word = 0; word < words; ++word) {
    std::uint64_t bytes;
    std::memcpy(&bytes, at + word * 8, sizeof bytes);
    if constexpr (std::endian::native == std::endian::big) bytes = std::byteswap(bytes);
    mask |= std::uint64_t{gatherHighBits(matchingBits(bytes, byte))} << (word * 8);
  }
  return mask;
}

inline std::uint64_t blockMaskByWords(const char* at, char byte) {
  return maskByWords(at, byte, kBlockSize / 8);
}

#if defined(__SSE2__)
// The mask of the 16 bytes at `at` that equal every byte of `wanted`: bit n
// for at[n].
inline unsigned laneMask(const char* at, __m128i wanted) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
}
#endif

}  // namespace detail

// The block mask of `byte` in the 64 bytes at `at`: bit n is set when at[n]
// is the byte.
inline std::uint64_t blockMask(const char* at, char byte) {
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(byte);
  auto lane = [&](std::size_t offset) {
    return std::uint64_t{detail::laneMask(at + offset, wanted)};
  };
  return lane(0) | lane(16) << 16 | lane(32) << 32 | lane(48) << 48;
#else
  return detail::blockMaskByWords(at, byte);
#endif
}

// The mask of `byte` in the 16 bytes at `at`: bit n is set when at[n] is
// the byte. For a few places at a known spot, such as the ends of a field.
inline unsigned laneMask(const char* at, char byte) {
#if defined(__SSE2__)
  return detail::laneMask(at, _mm_set1_epi8(byte));
#else
  return static_cast<unsigned>(detail::maskByWords(at, byte, 2));
#endif
}

// The mask of the 16 bytes at `at` that are any of the four bytes.
inline unsigned laneMaskOfAny(const char* at, char first, char second, char third, char fourth) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  auto equal = [&](char byte) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(byte)); };
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
      _mm_or_si128(equal(first), equal(second)), _mm_or_si128(equal(third), equal(fourth)))));
#else
  return laneMask(at, first) | laneMask(at, second) | laneMask(at, third) | laneMask(at, fourth);
#endif
}

// The lowest and the highest byte (as unsigned values) allowed at each of
// 16 places.
struct LaneRanges {
  unsigned char lowest[16];
  unsigned char highest[16];
};

namespace detail {
inline bool bytesWithinOneByOne(const char* at, const LaneRanges& ranges) {
  bool within = true;
  for (std::size_t n = 0; n < 16; ++n) {
    const auto byte = static_cast<unsigned char>(at[n]);
    within &= byte >= ranges.lowest[n] && byte <= ranges.highest[n];
  }
  return within;
}
}  // namespace detail

// Whether each of the 16 bytes at `at` lies within the range of its place.
inline bool bytesWithin(const char* at, const LaneRanges& ranges) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i lowest = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ranges.lowest));
  const __m128i highest = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ranges.highest));
  const __m128i aboveLowest = _mm_cmpeq_epi8(_mm_max_epu8(bytes, lowest), bytes);
  const __m128i belowHighest = _mm_cmpeq_epi8(_mm_min_epu8(bytes, highest), bytes);
  return _mm_movemask_epi8(_mm_and_si128(aboveLowest, belowHighest)) == 0xFFFF;
#else
  return detail::bytesWithinOneByOne(at, ranges);
#endif
}

// The block mask of `byte` in the `size` (below 64) bytes at `at`, for the
// end of a text too short to give a whole block: no byte past them is read.
inline std::uint64_t shortBlockMask(const char* at, std::size_t size, char byte) {
  char block[kBlockSize] = {};
  std::memcpy(block, at, size);
  return blockMask(block, byte) & ((std::uint64_t{1} << size) - 1);
}

// A block of a text: where it starts, and the mask of the places of a byte
// in it that are still to be looked at.
struct BlockPlaces {
  std::size_t start = 0;
  std::uint64_t bits = 0;
};

// The `start` to give nextBlockHolding for the first block of a text: the
// block after it starts at 0 (the sum wraps around).
inline constexpr std::size_t kBeforeText = std::size_t{0} - kBlockSize;

// The first block after the one that starts at `previousStart` whose mask
// holds `byte`, or a mask of 0 once the text has no more. The last bytes of a
// text of 64 bytes or more are looked at in the block that ends with the
// text, with the bytes seen before shifted out of its mask (its start is then
// that of the bytes not yet seen); only a shorter text is copied to make a
// block. Kept out of line: a caller that takes places one by one in unrolled
// steps calls it from each step, and only about once per block.
[[gnu::noinline]] inline BlockPlaces nextBlockHolding(std::string_view text, char byte,
                                                      std::size_t previousStart) {
  const char* const begin = text.data();
  const std::size_t size = text.size();
  for (std::size_t start = previousStart + kBlockSize; start < size; start += kBlockSize) {
    const std::size_t left = size - start;
    if (left >= kBlockSize) {
      const std::uint64_t bits = blockMask(begin + start, byte);
      if (bits != 0) return {start, bits};
      continue;
    }
    return {start, size >= kBlockSize
                       ? blockMask(begin + size - kBlockSize, byte) >> (kBlockSize - left)
                       : shortBlockMask(begin + start, left, byte)};
  }
  return {size, 0};
}

namespace detail {

// The first `byte` among the bytes of `text`, eight at a time; none of the
// bytes around the text is read. A text of eight bytes or more ends with the
// word that ends it, with the bytes already looked at shifted out.
inline const char* findByteByWords(std::string_view text, char byte) {
  const char* at = text.data();
  const char* const end = at + text.size();
  if (text.size() < 8) {
    for (; at < end; ++at) {
      if (*at == byte) return at;
    }
    return nullptr;
  }
  for (; end - at > 8; at += 8) {
    const std::uint64_t bits = matchingBits(loadLittleEndian64(at), byte);
    if (bits != 0) return at + std::countr_zero(bits) / 8;
  }
  const auto seen = static_cast<unsigned>(8 - (end - at));
  const std::uint64_t bits = matchingBits(loadLittleEndian64(end - 8), byte) >> (8 * seen);
  return bits != 0 ? at + std::countr_zero(bits) / 8 : nullptr;
}

#if defined(__SSE2__)
// The same, sixteen bytes at a time; a text shorter than that goes by words.
inline const char* findByteByVectors(std::string_view text, char byte) {
  if (text.size() < 16) return findByteByWords(text, byte);
  const char* at = text.data();
  const char* const end = at + text.size();
  const __m128i wanted = _mm_set1_epi8(byte);
  for (; end - at > 16; at += 16) {
    const unsigned bits = laneMask(at, wanted);
    if (bits != 0) return at + std::countr_zero(bits);
  }
  const auto seen = static_cast<unsigned>(16 - (end - at));
  const unsigned bits = laneMask(end - 16, wanted) >> seen;
  return bits != 0 ? at + std::countr_zero(bits) : nullptr;
}
#endif

}  // namespace detail

// The first `byte` in `text`, or nullptr when it holds none. No byte outside
// the text is read.
inline const char* findByte(std::string_view text, char byte) {
#if defined(__GLIBC__)
  return static_cast<const char*>(std::memchr(text.data(), byte, text.size()));
#elif defined(__SSE2__)
  return detail::findByteByVectors(text, byte);
#else
  return detail::findByteByWords(text, byte);
#endif
}

}  // namespace util
