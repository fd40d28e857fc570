#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace convert {

// The ten columns of the meter-read CSV file, in order. A row refers to the
// texts it was made from; they must outlive it.
using MeterReadRow = std::array<std::string_view, 10>;

inline constexpr MeterReadRow kCsvHeader{
    "metername",          "serialnumber",     "deviceid",         "datetime",
    "multiplier",         "sumforwardactive", "sumreverseactive", "sumforwardreactive",
    "sumreversereactive", "meterstate"};

// The fixed columns (1.0 as multiplier, zero reverse and reactive sums); the
// columns that vary from row to row are empty.
inline constexpr MeterReadRow kMeterReadRowTemplate{"", "", "", "", "1.0", "", "0", "0", "0", ""};

// The columns (from 0) of the meter serial number, read timestamp and read value.
inline constexpr std::array<std::size_t, 3> kMeterReadRowColumns{1, 3, 5};

// The datetime column, whose value is a TimestampText and so never needs quotes.
inline constexpr std::array<std::size_t, 1> kMeterReadRowNeverQuoted{3};

}  // namespace convert
