#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace convert {

// The ten columns of the meter-read CSV file, in order. A row refers to the
// texts it was made from; they must outlive it.
using MeterReadRow = std::array<std::string_view, 10>;

inline constexpr MeterReadRow csvHeader{
    "metername",          "serialnumber",     "deviceid",         "datetime",
    "multiplier",         "sumforwardactive", "sumreverseactive", "sumforwardreactive",
    "sumreversereactive", "meterstate"};

// The header line: the names, nine commas and CR LF (no name needs quotes).
inline constexpr std::size_t csvHeaderLineSize = [] {
  std::size_t size = csvHeader.size() - 1 + 2;
  for (std::string_view name : csvHeader) size += name.size();
  return size;
}();
static_assert(csvHeaderLineSize == 136);

// The fixed columns (1.0 as multiplier, zero reverse and reactive sums); the
// columns that vary from row to row are empty.
inline constexpr MeterReadRow meterReadRowTemplate{"", "", "", "", "1.0", "", "0", "0", "0", ""};

// The columns (from 0) of the meter serial number, read timestamp and read value.
inline constexpr std::array<std::size_t, 3> meterReadRowColumns{1, 3, 5};

// The row template with the meter serial number, read timestamp and read
// value in columns 2, 4 and 6.
MeterReadRow makeRow(std::string_view meterSerialNumber, std::string_view readTimestamp,
                     std::string_view readValue);

}  // namespace convert
