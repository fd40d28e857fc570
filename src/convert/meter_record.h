#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace convert {

// Field numbers (from 1) of the values a meter-read record supplies.
inline constexpr std::size_t readTimestampField = 6;
inline constexpr std::size_t meterSerialNumberField = 9;
inline constexpr std::size_t readValueField = 12;

// A line whose first two bytes are "RD".
bool isMeterReadRecord(std::string_view line);

// Cuts the record at every "|" and trims spaces from both ends of each field.
// The fields are views into the line; the vector is reused between records.
void splitRecord(std::string_view line, std::vector<std::string_view>& fields);

// The trimmed fields 6, 9 and 12 of a record, as splitRecord gives them, or
// the number of fields of a record that has fewer than twelve. The line is
// looked at only up to the end of field 12.
struct MeterReadFields {
  std::string_view readTimestamp;
  std::string_view meterSerialNumber;
  std::string_view readValue;
  std::size_t fieldCount = 0;  // readValueField when the record has twelve or more
};
MeterReadFields takeMeterReadFields(std::string_view line);

}  // namespace convert
