#include "convert/meter_record.h"

#include <bit>
#include <cstdint>
#include <type_traits>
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
  util::BlockPlaces block{util::kBeforeText, 0};
  const char* separators[kReadValueField];
  MeterReadFields fields;
  auto takeSeparator = [&](auto index) {
    constexpr std::size_t kNumber = decltype(index)::value + 1;
    if (block.bits == 0) {
      block = util::nextBlockHolding(line, kSeparator, block.start);
      if (block.bits == 0) {
        if constexpr (kNumber < kReadValueField) {
          fields.fieldCount = kNumber;
          return false;
        } else {
          separators[kNumber - 1] = line.data() + line.size();
          return true;
        }
      }
    }
    if constexpr (kNumber + 1 == kReadTimestampField || kNumber == kReadTimestampField ||
                  kNumber + 1 == kMeterSerialNumberField || kNumber == kMeterSerialNumberField ||
                  kNumber + 1 == kReadValueField || kNumber == kReadValueField) {
      separators[kNumber - 1] = line.data() + block.start + std::countr_zero(block.bits);
    }
    block.bits &= block.bits - 1;
    return true;
  };
  const bool complete = [&]<std::size_t... Index>(std::index_sequence<Index...>) {
    return (takeSeparator(std::integral_constant<std::size_t, Index>{}) && ...);
  }
  (std::make_index_sequence<kReadValueField>{});
  if (!complete) return fields;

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
