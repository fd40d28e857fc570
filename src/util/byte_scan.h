#pragma once

// Finding the places of one byte in a text, the hot loops of cutting lines
// and taking a record's fields, built on the masks of util/lanes.h.
//
// Every place of a byte (a record's separators): nextBlockHolding walks a
// text in blocks of 64 bytes, one mask each.
//
// The first place of a byte (a line's end): findByte, with the C library's
// memchr or the program's own loop of lanes, as the lane set says
// (kSearchesByCLibrary in util/lanes.h, where that choice is made).
//
// Each scan is written once over a lane set of util/lanes.h (the template
// parameter `Lanes`) and is always_inline, so that it is compiled for the
// instructions of the code that runs it (inside the lane set's `run`).

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "util/lanes.h"
#include "util/word.h"

namespace util {

// The block mask of `byte` in the `size` (below 64) bytes at `at`, for the
// end of a text too short to give a whole block: no byte past them is read.
template <class Lanes>
[[gnu::always_inline]] inline std::uint64_t shortBlockMask(const char* at, std::size_t size,
                                                           char byte) {
  char block[kBlockSize] = {};
  std::memcpy(block, at, size);
  return blockMask<Lanes>(block, byte) & ((std::uint64_t{1} << size) - 1);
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
// block.
template <class Lanes>
[[gnu::always_inline]] inline BlockPlaces nextBlockHolding(std::string_view text, char byte,
                                                           std::size_t previousStart) {
  const char* const begin = text.data();
  const std::size_t size = text.size();
  for (std::size_t start = previousStart + kBlockSize; start < size; start += kBlockSize) {
    const std::size_t left = size - start;
    if (left >= kBlockSize) {
      const std::uint64_t bits = blockMask<Lanes>(begin + start, byte);
      if (bits != 0) return {start, bits};
      continue;
    }
    return {start, size >= kBlockSize
                       ? blockMask<Lanes>(begin + size - kBlockSize, byte) >> (kBlockSize - left)
                       : shortBlockMask<Lanes>(begin + start, left, byte)};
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
    const std::uint64_t bits = matchingBits(loadLittleEndian<std::uint64_t>(at), byte);
    if (bits != 0) return at + std::countr_zero(bits) / 8;
  }
  const auto seen = static_cast<unsigned>(8 - (end - at));
  const std::uint64_t bits =
      matchingBits(loadLittleEndian<std::uint64_t>(end - 8), byte) >> (8 * seen);
  return bits != 0 ? at + std::countr_zero(bits) / 8 : nullptr;
}

// The same, a lane of `Lanes` at a time; a text shorter than a lane goes by
// words.
template <class Lanes>
[[gnu::always_inline]] inline const char* findByteByLanes(std::string_view text, char byte) {
  constexpr std::size_t kWidth = Lanes::kWidth;
  if (text.size() < kWidth) return findByteByWords(text, byte);
  const char* at = text.data();
  const char* const end = at + text.size();
  for (; end - at > static_cast<std::ptrdiff_t>(kWidth); at += kWidth) {
    const unsigned bits = Lanes::mask(at, byte);
    if (bits != 0) return at + std::countr_zero(bits);
  }
  const auto seen = static_cast<unsigned>(kWidth - static_cast<std::size_t>(end - at));
  const unsigned bits = Lanes::mask(end - kWidth, byte) >> seen;
  return bits != 0 ? at + std::countr_zero(bits) : nullptr;
}

}  // namespace detail

// The first `byte` in `text`, or nullptr when it holds none. No byte outside
// the text is read.
template <class Lanes>
[[gnu::always_inline]] inline const char* findByte(std::string_view text, char byte) {
  if constexpr (Lanes::kSearchesByCLibrary) {
    return static_cast<const char*>(std::memchr(text.data(), byte, text.size()));
  } else if constexpr (Lanes::kWidth > 8) {
    return detail::findByteByLanes<Lanes>(text, byte);
  } else {
    return detail::findByteByWords(text, byte);
  }
}

}  // namespace util
