#pragma once

#include <cstddef>
#include <string_view>

#include "convert/slacked_line.h"

namespace convert {

// Field numbers (from 1) of the values a meter-read record supplies.
inline constexpr std::size_t kReadTimestampField = 6;
inline constexpr std::size_t kMeterSerialNumberField = 9;
inline constexpr std::size_t kReadValueField = 12;

// A line whose first two bytes are "RD".
bool isMeterReadRecord(std::string_view line);

// The fields 6, 9 and 12 of a record (its line cut at every "|"), trimmed of
// spaces at both ends, or the number of fields of a record that has fewer
// than twelve. The fields are views into the line, so the kLineSlackAfter
// bytes after each field are readable too. The bytes of the line's slack are
// read, but never taken for part of it.
struct MeterReadFields {
  std::string_view readTimestamp;
  std::string_view meterSerialNumber;
  std::string_view readValue;
  std::size_t fieldCount = 0;  // kReadValueField when the record has twelve or more
};
MeterReadFields takeMeterReadFields(SlackedLine line);

}  // namespace convert
