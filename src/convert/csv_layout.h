#pragma once

// The columns of the meter-read CSV file: their names, the fixed values, and
// which columns a record's values go to. Both ways of writing a row (the
// row writer and the encoder) take the layout from here.

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <string_view>

#include "convert/csv_quoting.h"

namespace convert {

// The ten columns of the meter-read CSV file, in order. A row refers to the
// texts it was made from; they must outlive it.
using MeterReadRow = std::array<std::string_view, 10>;

inline constexpr MeterReadRow kCsvHeader{
    "metername",          "serialnumber",     "deviceid",         "datetime",
    "multiplier",         "sumforwardactive", "sumreverseactive", "sumforwardreactive",
    "sumreversereactive", "meterstate"};

// The columns (from 0) of the meter serial number, the read timestamp and
// the read value.
inline constexpr std::size_t kSerialNumberColumn = 1;
inline constexpr std::size_t kDatetimeColumn = 3;
inline constexpr std::size_t kReadValueColumn = 5;

// Those columns in the order of the line, which is the order in which the
// row writer writes the values (it checks this when compiled).
inline constexpr std::array<std::size_t, 3> kRecordColumns{kSerialNumberColumn, kDatetimeColumn,
                                                           kReadValueColumn};
static_assert(std::ranges::adjacent_find(kRecordColumns, std::greater_equal{}) ==
                  kRecordColumns.end() &&
              kRecordColumns.back() < MeterReadRow{}.size());

// The fixed columns (1.0 as multiplier, zero reverse and reactive sums); the
// columns of a record's values are empty.
inline constexpr MeterReadRow kMeterReadRowTemplate{"", "", "", "", "1.0", "", "0", "0", "0", ""};
static_assert(std::ranges::all_of(kRecordColumns, [](std::size_t column) {
  return kMeterReadRowTemplate[column].empty();
}));

// Whether a value is printable ASCII that begins with no space, holds no
// byte that forces quotes and is not "\.": such a value never needs quotes.
constexpr bool isPlainValue(std::string_view value) {
  auto plain = [](char byte) {
    return byte >= ' ' && byte <= '~' &&
           std::ranges::find(kQuoteForcingBytes, byte) == std::ranges::end(kQuoteForcingBytes);
  };
  return (value.empty() || value.front() != ' ') && std::ranges::all_of(value, plain) &&
         value != "\\.";
}
// The row writer writes the fixed values as they are.
static_assert(std::ranges::all_of(kMeterReadRowTemplate, isPlainValue));

// The row of a record: the template with its values in their columns.
constexpr MeterReadRow meterReadRow(std::string_view serialNumber, std::string_view datetime,
                                    std::string_view readValue) {
  MeterReadRow row = kMeterReadRowTemplate;
  row[kSerialNumberColumn] = serialNumber;
  row[kDatetimeColumn] = datetime;
  row[kReadValueColumn] = readValue;
  return row;
}

}  // namespace convert
