#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "convert/slacked_line.h"
#include "util/byte_scan.h"
#include "util/lanes.h"

namespace convert {

// Field numbers (from 1) of the values a meter-read record supplies.
inline constexpr std::size_t kReadTimestampField = 6;
inline constexpr std::size_t kMeterSerialNumberField = 9;
inline constexpr std::size_t kReadValueField = 12;

// A line whose first two bytes are "RD". Tested byte by byte, inline in the
// conversion loop: as a call to the string comparison it cost a tenth more
// instructions per line.
inline bool isMeterReadRecord(std::string_view line) {
  return line.size() >= 2 && line[0] == 'R' && line[1] == 'D';
}

// A field of a line: a part of it, so it has the line's slack around it.
using SlackedField = SlackedLine;

// The fields taken of a record (its line cut at every "|"), trimmed of
// spaces at both ends, or the number of fields of a record that has fewer
// than kFieldsNeeded. The bytes of the line's slack are read, but never
// taken for part of it.
struct MeterReadFields {
  SlackedField readTimestamp;
  SlackedField meterSerialNumber;
  SlackedField readValue;
  std::size_t fieldCount = 0;  // kFieldsNeeded when the record has that many or more
};

// Each value taken, with the number of its field: the walk takes these, and
// csv_layout.h gives each its column.
struct TakenField {
  std::size_t number;
  SlackedField MeterReadFields::*value;
};
inline constexpr std::array kTakenFields{
    TakenField{kReadTimestampField, &MeterReadFields::readTimestamp},
    TakenField{kMeterSerialNumberField, &MeterReadFields::meterSerialNumber},
    TakenField{kReadValueField, &MeterReadFields::readValue},
};

// The fields a record must have: up to the last field taken.
inline constexpr std::size_t kFieldsNeeded =
    std::ranges::max(kTakenFields, {}, &TakenField::number).number;

// The fields are taken with a lane set of util/lanes.h
// (takeMeterReadFields<Lanes>, at the end): written once here for every lane
// set, so that the conversion loop made for one inlines it.

namespace detail {

inline constexpr char kFieldSeparator = '|';

// The number of separators up to and including the one that ends the last
// field taken.
inline constexpr std::size_t kSeparatorsTaken = kFieldsNeeded;

// Separator n (from 1) ends field n and is at separators[n - 1]; the last
// field taken ends at its separator or at the end of the line. A field taken
// begins after separator n - 1 and ends at separator n: both are walked.
using Separators = const char* [kSeparatorsTaken];
static_assert(std::ranges::all_of(kTakenFields, [](const TakenField& taken) {
  return taken.number >= 2 && taken.number <= kSeparatorsTaken;
}));

// The blocks of 64 bytes the separators are first looked for in, read from
// the line's start whatever its length.
inline constexpr std::size_t kBlocksWalked = 3;
using WalkedLine = Slacked<0, kBlocksWalked * util::kBlockSize>;

// trimSpaces reads the 16 bytes at each end of a field, so up to 16 before
// its start and after its end; a field it trims follows a separator.
using TrimmedField = Slacked<util::kLaneSize, util::kLaneSize>;

// The separators that bound a field taken, as bits: field n begins after
// separator n - 1 and ends at separator n (from 1), bits n - 1 and n. A
// constant of bits, so that the unrolled walks below drop the stores of the
// separators no field needs when they are compiled.
inline constexpr std::uint64_t kBoundingSeparators = [] {
  std::uint64_t bits = 0;
  for (const TakenField& taken : kTakenFields) bits |= std::uint64_t{3} << (taken.number - 1);
  return bits;
}();
static_assert(kSeparatorsTaken < 64);

constexpr bool boundsTakenField(std::size_t number) { return (kBoundingSeparators >> number) & 1; }

// The masks of the separators in the blocks walked, with no bit past the
// line's end (the bits kept are worked out without a branch, since lines end
// at any place). With lanes of vector registers, every block is masked
// before any mask is cut to the line, so that the lane of separators is
// built once for all the blocks: with a cut between two blocks, each built
// it anew. Words have no lane to build, and each block is cut as it is
// masked (measured: masking them all first took more instructions).
using WalkedMasks = std::array<std::uint64_t, kBlocksWalked>;
template <class Lanes>
[[gnu::always_inline]] inline WalkedMasks walkedMasks(WalkedLine line) {
  const char* const begin = line.text().data();
  const std::size_t size = line.text().size();
  auto cut = [&](std::size_t block) __attribute__((always_inline)) {
    return util::lowBits<Lanes>(size - std::min(size, block * util::kBlockSize));
  };
  WalkedMasks masks{};
#pragma GCC unroll 4
  for (std::size_t block = 0; block < kBlocksWalked; ++block) {
    masks[block] = util::blockMask<Lanes>(begin + block * util::kBlockSize, kFieldSeparator);
    if constexpr (Lanes::kWidth <= 8) masks[block] &= cut(block);
  }
  if constexpr (Lanes::kWidth > 8) {
#pragma GCC unroll 4
    for (std::size_t block = 0; block < kBlocksWalked; ++block) masks[block] &= cut(block);
  }
  return masks;
}

// The places of the separators taken, from the masks of the line's first
// three blocks, which are made at once:
//
//   bits, next, last = the masks of blocks 0, 1 and 2 (no bit past the line)
//   for each separator n but the last taken:
//     fail if bits is empty
//     separator n = the lowest bit of bits
//     clear that bit; once bits is empty: bits, next, last = next, last, 0
//   the last separator = the lowest bit of bits, or the line's end when
//     bits is empty and no later byte of the line is left (else fail)
//
// The loop has a fixed count and is unrolled, so every step knows its n:
// only the separators that bound a field taken are stored. The move to the
// next block is left a branch: made of masks alone, it puts every step in
// line behind the one before, which measured slower than the occasional
// wrong guess. A failure (the record is short, longer than the three
// blocks, or a block in between holds no separator) leaves the line to
// findSeparatorsStepByStep.
template <class Lanes>
[[gnu::always_inline]] inline bool findSeparatorsInThreeBlocks(WalkedLine line,
                                                               Separators& separators) {
  static_assert(kBlocksWalked == 3);  // the three masks below
  const char* const begin = line.text().data();
  const std::size_t size = line.text().size();
  const WalkedMasks masks = walkedMasks<Lanes>(line);
  std::uint64_t bits = masks[0];
  std::uint64_t next = masks[1];
  std::uint64_t last = masks[2];
  std::size_t base = 0;
  bool found = true;
#pragma GCC unroll 16
  for (std::size_t index = 0; index + 1 < kSeparatorsTaken; ++index) {
    found &= bits != 0;
    if (boundsTakenField(index + 1)) separators[index] = begin + base + std::countr_zero(bits);
    bits &= bits - 1;
    const bool empty = bits == 0;
    bits = empty ? next : bits;
    next = empty ? last : next;
    last = empty ? 0 : last;
    base += empty ? util::kBlockSize : 0;
  }
  const bool missing = bits == 0;
  found &= !missing || ((next | last) == 0 && size <= kBlocksWalked * util::kBlockSize);
  separators[kSeparatorsTaken - 1] = missing ? begin + size : begin + base + std::countr_zero(bits);
  return found;
}

// findSeparatorsInThreeBlocks for a lane set that selects a bit of a given
// rank in one step (kSelectsBits): the separators taken are picked from the
// three masks by counting, not by stepping through every separator before
// them. Separator n is the bit of rank n - 1: in the first mask when fewer
// than that many bits are set in it, else in the second or the third, with
// the bits of the masks before it counted off. It fails where the walk
// above fails but for a block in between that holds no separator, which
// counting passes over.
template <class Lanes>
[[gnu::always_inline]] inline bool findSeparatorsByCounting(WalkedLine line,
                                                            Separators& separators) {
  static_assert(kBlocksWalked == 3);  // the three masks below
  const char* const begin = line.text().data();
  const std::size_t size = line.text().size();
  const WalkedMasks masks = walkedMasks<Lanes>(line);
  const auto first = static_cast<unsigned>(std::popcount(masks[0]));
  const auto firstTwo = first + static_cast<unsigned>(std::popcount(masks[1]));
  const auto all = firstTwo + static_cast<unsigned>(std::popcount(masks[2]));
  auto place = [&](unsigned rank) __attribute__((always_inline)) {
    const bool inFirst = rank < first;
    const bool inSecond = !inFirst && rank < firstTwo;
    const std::uint64_t mask = inFirst ? masks[0] : inSecond ? masks[1] : masks[2];
    const unsigned before = inFirst ? 0 : inSecond ? first : firstTwo;
    const std::size_t block = inFirst ? 0 : inSecond ? util::kBlockSize : 2 * util::kBlockSize;
    return begin + block + Lanes::selectBit(mask, rank - before);
  };
#pragma GCC unroll 16
  for (std::size_t index = 0; index + 1 < kSeparatorsTaken; ++index) {
    if (boundsTakenField(index + 1)) separators[index] = place(static_cast<unsigned>(index));
  }
  // The last separator taken, or the line's end when the line has no more
  // and lies wholly within the blocks.
  constexpr auto kLast = static_cast<unsigned>(kSeparatorsTaken - 1);
  const bool missing = all <= kLast;
  separators[kSeparatorsTaken - 1] = missing ? begin + size : place(kLast);
  return all >= kLast && (!missing || size <= kBlocksWalked * util::kBlockSize);
}

// The same for any line, step by step: the separators are taken from the
// line's block masks one by one, and a new block is looked at only when the
// mask runs out. Gives the number of separators found, at most twelve.
template <class Lanes>
[[gnu::always_inline]] inline std::size_t findSeparatorsStepByStep(std::string_view line,
                                                                   Separators& separators) {
  const char* const begin = line.data();
  std::size_t start = util::kBeforeText;
  std::uint64_t bits = 0;
  std::size_t found = 0;
  while (found < kSeparatorsTaken) {
    if (bits == 0) {
      const util::BlockPlaces block = util::nextBlockHolding<Lanes>(line, kFieldSeparator, start);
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
// neighbouring field; only a run of 16 spaces or more is counted on byte by
// byte. The byte before the field is the separator that ends the field
// before it, no space: the trailing spaces counted stop there, so they are
// taken off whole, and only the leading ones are cut to what is left of the
// field (a field of spaces alone is empty at its start).
template <class Lanes>
[[gnu::always_inline]] inline std::pair<const char*, const char*> trimSpaces(TrimmedField field) {
  const char* begin = field.text().data();
  const char* end = begin + field.text().size();
  constexpr std::size_t kLane = util::kLaneSize;
  // Bit n for begin[n]; bit 31 for end[-1], bit 16 for end[-16].
  const auto leading = static_cast<std::uint32_t>(Lanes::laneMask(begin, ' '));
  const auto trailing = static_cast<std::uint32_t>(Lanes::laneMask(end - kLane, ' ')) << kLane;
  auto trail = static_cast<std::size_t>(std::countl_one(trailing));
  if (trail == kLane) {
    while (end - trail > begin && end[-static_cast<std::ptrdiff_t>(trail) - 1] == ' ') ++trail;
  }
  end -= trail;
  // The lane masks hold 16 bits, so the count of the leading spaces ends at
  // a clear bit: told so, the compiler counts it with no test for a word of
  // ones (it finds that for the trailing spaces by itself).
  const std::uint32_t notLeading = ~leading;
  if (notLeading == 0) std::unreachable();
  auto lead = static_cast<std::size_t>(std::countr_zero(notLeading));
  if (lead == kLane) {
    while (begin + lead < end && begin[lead] == ' ') ++lead;
  }
  begin += std::min(lead, static_cast<std::size_t>(end - begin));
  return {begin, end};
}

}  // namespace detail

template <class Lanes>
[[gnu::always_inline]] inline MeterReadFields takeMeterReadFields(SlackedLine slacked) {
  using namespace detail;
  const std::string_view line = slacked.text();
  Separators separators;
  MeterReadFields fields;
  bool inThreeBlocks = false;
  if constexpr (util::kSelectsBits<Lanes>) {
    inThreeBlocks = findSeparatorsByCounting<Lanes>(slacked, separators);
  } else {
    inThreeBlocks = findSeparatorsInThreeBlocks<Lanes>(slacked, separators);
  }
  if (!inThreeBlocks) {
    const std::size_t found = findSeparatorsStepByStep<Lanes>(line, separators);
    if (found + 1 < kFieldsNeeded) {
      fields.fieldCount = found + 1;
      return fields;
    }
    if (found < kSeparatorsTaken) separators[kSeparatorsTaken - 1] = line.data() + line.size();
  }
  auto field = [&](std::size_t number) {
    const char* const begin = separators[number - 2] + 1;
    const auto [first, last] = trimSpaces<Lanes>(slacked.part(begin, separators[number - 1]));
    return slacked.part(first, last);
  };
  // Each value of kTakenFields set from its field, one assignment per line of
  // the table made when compiled: a loop over the table, though unrolled,
  // took a hundredth more instructions over a 20 MB file.
  [&]<std::size_t... Index>(std::index_sequence<Index...>) __attribute__((always_inline)) {
    ((fields.*kTakenFields[Index].value = field(kTakenFields[Index].number)), ...);
  }
  (std::make_index_sequence<kTakenFields.size()>());
  fields.fieldCount = kFieldsNeeded;
  return fields;
}

}  // namespace convert
