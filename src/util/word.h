#pragma once

// Bytes looked at as one unsigned word, each byte a lane: the loads and the
// lane tests every word-at-a-time loop of the program is made of. Each test
// has a plain twin in the unit tests that it is held equal to at every byte
// and place.

#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>

namespace util {

// The bytes at `at` as a word, in the machine's byte order.
template <std::unsigned_integral Word>
Word loadWord(const char* at) {
  Word word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

template <std::unsigned_integral Word>
void storeWord(char* at, Word word) {
  std::memcpy(at, &word, sizeof word);
}

// The bytes at `at` as a word whose lowest byte is at[0], on a machine of
// either byte order: a text is then tested a word at a time with the same
// masks everywhere, and bit 8n + 7 of a mask is the verdict on at[n].
template <std::unsigned_integral Word>
Word loadLittleEndian(const char* at) {
  Word word = loadWord<Word>(at);
  if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
  return word;
}

// A word with `byte` in every lane.
template <std::unsigned_integral Word>
constexpr Word lanes(unsigned char byte) {
  return static_cast<Word>(~Word{0} / 0xFF * byte);
}

// The high bit of every lane of the word that is `byte`, and no other bit:
// unlike the shorter test for a zero lane, no borrow runs into the next
// lane, so every set bit is a match.
template <std::unsigned_integral Word>
Word matchingBits(Word word, char byte) {
  const Word low7 = lanes<Word>(0x7F);
  const Word x = word ^ lanes<Word>(static_cast<unsigned char>(byte));
  return static_cast<Word>(~(((x & low7) + low7) | x | low7));
}

// The high bits of the eight lanes of a word gathered into the low eight
// bits, the bit of lane n at n: shifted down to 8n, the multiplication moves
// it up to 56 + n, and no two partial products meet in one bit, so nothing
// carries.
inline unsigned gatherHighBits(std::uint64_t highBits) {
  constexpr std::uint64_t kGather = 0x0102040810204080ull;
  return static_cast<unsigned>(((highBits >> 7) * kGather) >> 56);
}

}  // namespace util
