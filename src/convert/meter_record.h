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

}  // namespace convert
