#include "convert/meter_record.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>

#include "util/byte_scan.h"

namespace convert {

namespace {

constexpr char kSeparator = '|';

// The number of separators up to and including the one that ends field 12.
constexpr std::size_t kSeparatorsTaken = kReadValueField;

// Separator n (from 1) ends field n and is at separators[n - 1]; field 12
// ends at separator 12 or at the end of the line.
using Separators = const char* [kSeparatorsTaken];

// Whether separator n (from 1) bounds one of the fields taken.
constexpr bool boundsTakenField(std::size_t number) {
  for (std::size_t field : {kReadTimestampField, kMeterSerialNumberField, kReadValueField}) {
    if (number + 1 == field || number == field) return true;
  }
  return false;
}

// The places of the first twelve separators, from the masks of the line's
// first three blocks, which are made at once: each step takes the lowest bit
// of the mask at hand and, when that runs empty, moves on to the next block.
// (That choice is left a branch: made of masks alone, it puts every step in
// line behind the one before, which measured slower than the occasional
// wrong guess.) False when a step before the twelfth finds no separator
// there: the record is short, longer than the three blocks, or a block in
// between holds no separator. The twelfth may be missing where the line ends
// within the three blocks: field 12 then ends with the line.
bool findSeparatorsInThreeBlocks(const char* begin, std::size_t size, Separators& separators) {
  // The masks keep no bit past the line's end; the bits kept are worked out
  // without a branch, since lines end at any place.
  auto blockBits = [&](std::size_t from) {
    const std::size_t left = size - std::min(size, from);
    const std::uint64_t whole = 0 - std::uint64_t{left >= util::kBlockSize};
    const std::uint64_t within = (std::uint64_t{1} << (left % util::kBlockSize)) - 1;
    return util::blockMask(begin + from, kSeparator) & (whole | within);
  };
  std::uint64_t bits = blockBits(0);
  std::uint64_t next = blockBits(util::kBlockSize);
  std::uint64_t last = blockBits(2 * util::kBlockSize);
  std::size_t base = 0;
  bool found = true;
  [&]<std::size_t... Index>(std::index_sequence<Index...>) {
    (
        [&] {
          constexpr std::size_t kNumber = Index + 1;
          if constexpr (kNumber < kSeparatorsTaken) {
            found &= bits != 0;
          }
          if constexpr (kNumber == kSeparatorsTaken) {
            // Missing only when no later byte of the line can hold it.
            const bool missing = bits == 0;
            found &= !missing || ((next | last) == 0 && size <= 3 * util::kBlockSize);
            separators[Index] = missing ? begin + size : begin + base + std::countr_zero(bits);
          } else if constexpr (boundsTakenField(kNumber)) {
            separators[Index] = begin + base + std::countr_zero(bits);
          }
          if constexpr (kNumber < kSeparatorsTaken) {
            bits &= bits - 1;
            const bool empty = bits == 0;
            bits = empty ? next : bits;
            next = empty ? last : next;
            last = empty ? 0 : last;
            base += empty ? util::kBlockSize : 0;
          }
        }(),
        ...);
  }
  (std::make_index_sequence<kSeparatorsTaken>{});
  return found;
}

// The same for any line, step by step: the separators are taken from the
// line's block masks one by one, and a new block is looked at only when the
// mask runs out. Gives the number of separators found, at most twelve.
std::size_t findSeparatorsStepByStep(std::string_view line, Separators& separators) {
  const char* const begin = line.data();
  std::size_t start = util::kBeforeText;
  std::uint64_t bits = 0;
  std::size_t found = 0;
  while (found < kSeparatorsTaken) {
    if (bits == 0) {
      const util::BlockPlaces block = util::nextBlockHolding(line, kSeparator, start);
      start = block.start;
      bits = block.bits;
      if (bits == 0) break;
    }
    separators[found++] = begin + start + std::countr_zero(bits);
    bits &= bits - 1;
  }
  return found;
}

// The field from `begin` to `end` without the spaces at either end. The
// spaces are counted in the 16 bytes at each end, without a branch on what
// the bytes are: fixed-width exports pad many fields, too many for a guess
// to pay. The 16 bytes may reach past the field, into the slack or a
// neighbouring field, so the counts are cut to the field; only a run of 16
// spaces or more is counted on byte by byte.
[[gnu::always_inline]] inline std::string_view trimSpaces(const char* begin, const char* end) {
  constexpr std::size_t kLane = 16;
  // Bit n for begin[n]; bit 31 for end[-1], bit 16 for end[-16].
  const auto leading = static_cast<std::uint32_t>(util::laneMask(begin, ' '));
  const auto trailing = static_cast<std::uint32_t>(util::laneMask(end - kLane, ' ')) << kLane;
  auto lead = static_cast<std::size_t>(std::countr_one(leading));
  if (lead == kLane) {
    while (begin + lead < end && begin[lead] == ' ') ++lead;
  }
  begin += std::min(lead, static_cast<std::size_t>(end - begin));
  auto trail = static_cast<std::size_t>(std::countl_one(trailing));
  if (trail == kLane) {
    while (end - trail > begin && end[-static_cast<std::ptrdiff_t>(trail) - 1] == ' ') ++trail;
  }
  end -= std::min(trail, static_cast<std::size_t>(end - begin));
  return {begin, static_cast<std::size_t>(end - begin)};
}

}  // namespace

bool isMeterReadRecord(std::string_view line) { return line.starts_with("RD"); }

MeterReadFields takeMeterReadFields(SlackedLine slacked) {
  const std::string_view line = slacked.text();
  Separators separators;
  MeterReadFields fields;
  if (!findSeparatorsInThreeBlocks(line.data(), line.size(), separators)) {
    const std::size_t found = findSeparatorsStepByStep(line, separators);
    if (found + 1 < kReadValueField) {
      fields.fieldCount = found + 1;
      return fields;
    }
    if (found < kSeparatorsTaken) separators[kSeparatorsTaken - 1] = line.data() + line.size();
  }
  auto field = [&](std::size_t number) {
    return trimSpaces(separators[number - 2] + 1, separators[number - 1]);
  };
  fields.readTimestamp = field(kReadTimestampField);
  fields.meterSerialNumber = field(kMeterSerialNumberField);
  fields.readValue = field(kReadValueField);
  fields.fieldCount = kReadValueField;
  return fields;
}

}  // namespace convert
