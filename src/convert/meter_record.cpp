#include "convert/meter_record.h"

#include <bit>
#include <cstdint>
#include <utility>

#include "util/byte_scan.h"

namespace convert {

namespace {

constexpr char kSeparator = '|';

std::string_view trimSpaces(const char* begin, const char* end) {
  while (begin != end && *begin == ' ') ++begin;
  while (end != begin && end[-1] == ' ') --end;
  return {begin, static_cast<std::size_t>(end - begin)};
}

}  // namespace

bool isMeterReadRecord(std::string_view line) { return line.starts_with("RD"); }

MeterReadFields takeMeterReadFields(std::string_view line) {
  // Separator n (from 1) ends field n and is at separators[n - 1]; field 12
  // ends at separator 12 or at the end of the line. The separators are taken
  // from the line's block masks in twelve unrolled steps: each passes the
  // lowest bit of the mask, only the steps around fields 6, 9 and 12 work out
  // its place, and a new block is looked at only when the mask runs out.
  const char* const begin = line.data();
  std::size_t start = util::kBeforeText;
  std::uint64_t bits = 0;
  const char* separators[kReadValueField];
  std::size_t found = 0;
  [&]<std::size_t... Index>(std::index_sequence<Index...>) {
    // Each step, one per separator, ends the search when the line has no more.
    (([&] {
       if (bits == 0) {
         const util::BlockPlaces block = util::nextBlockHolding(line, kSeparator, start);
         start = block.start;
         bits = block.bits;
         if (bits == 0) return false;
       }
       if constexpr (Index + 2 == kReadTimestampField || Index + 1 == kReadTimestampField ||
                     Index + 2 == kMeterSerialNumberField || Index + 1 == kMeterSerialNumberField ||
                     Index + 2 == kReadValueField || Index + 1 == kReadValueField) {
         separators[Index] = begin + start + std::countr_zero(bits);
       }
       bits &= bits - 1;
       found = Index + 1;
       return true;
     }()) &&
     ...);
  }
  (std::make_index_sequence<kReadValueField>{});

  MeterReadFields fields;
  if (found + 1 < kReadValueField) {
    fields.fieldCount = found + 1;
    return fields;
  }
  if (found < kReadValueField) separators[kReadValueField - 1] = begin + line.size();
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
