#pragma once

// The columns of the meter-read CSV file: their names, the fixed values, and
// which columns a record's values go to. Both ways of writing a row (the
// row writer and the encoder) take the layout from here, and so does the
// header line.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "convert/csv_quoting.h"
#include "convert/meter_record.h"

namespace convert {

// A column of the meter-read CSV file: its name, and what each row holds
// there: a fixed value, or a value the record supplies (the read timestamp
// converted, any other as it is).
struct CsvColumn {
  std::string_view name;
  std::string_view fixedValue = {};
  SlackedField MeterReadFields::*recordValue = nullptr;
};

// The columns, in order: the one place that says which value goes where.
inline constexpr std::array kCsvColumns{
    CsvColumn{"metername"},
    CsvColumn{"serialnumber", {}, &MeterReadFields::meterSerialNumber},
    CsvColumn{"deviceid"},
    CsvColumn{"datetime", {}, &MeterReadFields::readTimestamp},
    CsvColumn{"multiplier", "1.0"},
    CsvColumn{"sumforwardactive", {}, &MeterReadFields::readValue},
    CsvColumn{"sumreverseactive", "0"},
    CsvColumn{"sumforwardreactive", "0"},
    CsvColumn{"sumreversereactive", "0"},
    CsvColumn{"meterstate"},
};

// A row's texts, column by column. A row refers to the texts it was made
// from; they must outlive it.
using MeterReadRow = std::array<std::string_view, kCsvColumns.size()>;

inline constexpr MeterReadRow kCsvHeader = [] {
  MeterReadRow row;
  std::ranges::transform(kCsvColumns, row.begin(), &CsvColumn::name);
  return row;
}();

// The fixed values; the columns of a record's values are empty.
inline constexpr MeterReadRow kMeterReadRowTemplate = [] {
  MeterReadRow row;
  std::ranges::transform(kCsvColumns, row.begin(), &CsvColumn::fixedValue);
  return row;
}();

// The columns (from 0) of a record's values, in the order of the line.
inline constexpr auto kRecordColumns = [] {
  constexpr auto kTakesValue = [](const CsvColumn& column) {
    return column.recordValue != nullptr;
  };
  std::array<std::size_t, std::ranges::count_if(kCsvColumns, kTakesValue)> columns{};
  std::size_t next = 0;
  for (std::size_t column = 0; column < kCsvColumns.size(); ++column) {
    if (kTakesValue(kCsvColumns[column])) columns[next++] = column;
  }
  return columns;
}();

// The field of a record that each of kRecordColumns takes, in the same order.
inline constexpr auto kRecordColumnFields = [] {
  std::array<SlackedField MeterReadFields::*, kRecordColumns.size()> fields{};
  std::ranges::transform(kRecordColumns, fields.begin(),
                         [](std::size_t column) { return kCsvColumns[column].recordValue; });
  return fields;
}();

// Every value taken has one column, and a column with a value has no fixed one.
static_assert(std::ranges::all_of(kTakenFields, [](const TakenField& taken) {
  return std::ranges::count(kCsvColumns, taken.value, &CsvColumn::recordValue) == 1;
}));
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

// The texts of a record's columns, in the order of kRecordColumns.
using RecordValues = std::array<std::string_view, kRecordColumns.size()>;

// The row of a record: the template with its values in their columns.
constexpr MeterReadRow meterReadRow(const RecordValues& values) {
  MeterReadRow row = kMeterReadRowTemplate;
  for (std::size_t index = 0; index < kRecordColumns.size(); ++index) {
    row[kRecordColumns[index]] = values[index];
  }
  return row;
}

// The row of a record whose read timestamp is written as `datetime`.
constexpr MeterReadRow meterReadRow(const MeterReadFields& fields, std::string_view datetime) {
  RecordValues values;
  for (std::size_t index = 0; index < kRecordColumns.size(); ++index) {
    const auto value = kRecordColumnFields[index];
    values[index] = value == &MeterReadFields::readTimestamp ? datetime : (fields.*value).text();
  }
  return meterReadRow(values);
}

}  // namespace convert
