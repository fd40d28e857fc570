#include "convert/meter_record.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace convert {

namespace {

constexpr char separator = '|';

std::string_view trimSpaces(const char* begin, const char* end) {
  while (begin != end && *begin == ' ') ++begin;
  while (end != begin && end[-1] == ' ') --end;
  return {begin, static_cast<std::size_t>(end - begin)};
}

// The high bit of every byte of the word that is a separator, and no other
// bit: unlike the shorter test for a zero byte, no borrow runs into the next
// byte, so every set bit is a separator.
std::uint64_t separatorBits(std::uint64_t word) {
  constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
  const std::uint64_t x = word ^ (0x0101010101010101ull * static_cast<unsigned char>(separator));
  return ~(((x & low7) + low7) | x | low7);
}

}  // namespace

bool isMeterReadRecord(std::string_view line) { return line.starts_with("RD"); }

// A record is scanned eight bytes at a time; each separator found ends a
// field. The bit of a byte gives its place only on a little-endian machine,
// so elsewhere every byte is looked at.
void splitRecord(std::string_view line, std::vector<std::string_view>& fields) {
  fields.clear();
  const char* fieldStart = line.data();
  const char* at = line.data();
  const char* const end = line.data() + line.size();
  if constexpr (std::endian::native == std::endian::little) {
    for (; end - at >= 8; at += 8) {
      std::uint64_t word;
      std::memcpy(&word, at, sizeof word);
      for (std::uint64_t bits = separatorBits(word); bits != 0; bits &= bits - 1) {
        const char* found = at + std::countr_zero(bits) / 8;
        fields.push_back(trimSpaces(fieldStart, found));
        fieldStart = found + 1;
      }
    }
  }
  for (; at != end; ++at) {
    if (*at != separator) continue;
    fields.push_back(trimSpaces(fieldStart, at));
    fieldStart = at + 1;
  }
  fields.push_back(trimSpaces(fieldStart, end));
}

}  // namespace convert
