#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "convert/slacked_line.h"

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

MeterReadFields takeMeterReadFields(SlackedLine line);

}  // namespace convert
