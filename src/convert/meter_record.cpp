#include "convert/meter_record.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Calls found(place) for every separator of the line, from left to right,
// until it returns false. The line is scanned eight bytes at a time; the bit
// of a byte gives its place only on a little-endian machine, so elsewhere
// every byte is looked at.
template <typename Found>
void forEachSeparator(std::string_view line, Found found) {
  const char* at = line.data();
  const char* const end = line.data() + line.size();
#if defined(__SSE2__)
  // Sixteen bytes at a time where the processor compares them side by side.
  const __m128i separators = _mm_set1_epi8(separator);
  for (; end - at >= 16; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    for (auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, separators)));
         bits != 0; bits &= bits - 1) {
      if (!found(at + std::countr_zero(bits))) return;
    }
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    for (; end - at >= 8; at += 8) {
      std::uint64_t word;
      std::memcpy(&word, at, sizeof word);
      for (std::uint64_t bits = separatorBits(word); bits != 0; bits &= bits - 1) {
        if (!found(at + std::countr_zero(bits) / 8)) return;
      }
    }
  }
  for (; at != end; ++at) {
    if (*at == separator && !found(at)) return;
  }
}

}  // namespace

bool isMeterReadRecord(std::string_view line) { return line.starts_with("RD"); }

MeterReadFields takeMeterReadFields(std::string_view line) {
  // Field n begins after separator n - 1, at starts[n - 1], and ends at
  // separator n; field 12 ends at separator 12 or at the end of the line.
  const char* starts[readValueField] = {line.data()};
  const char* fieldEnd = line.data() + line.size();
  std::size_t separators = 0;
  forEachSeparator(line, [&](const char* found) {
    ++separators;
    if (separators == readValueField) {
      fieldEnd = found;
      return false;
    }
    starts[separators] = found + 1;
    return true;
  });
  MeterReadFields fields;
  fields.fieldCount = separators + 1 < readValueField ? separators + 1 : readValueField;
  if (fields.fieldCount < readValueField) return fields;
  auto field = [&](std::size_t number) {
    const char* end = number == readValueField ? fieldEnd : starts[number] - 1;
    return trimSpaces(starts[number - 1], end);
  };
  fields.readTimestamp = field(readTimestampField);
  fields.meterSerialNumber = field(meterSerialNumberField);
  fields.readValue = field(readValueField);
  return fields;
}

}  // namespace convert
