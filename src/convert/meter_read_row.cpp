#include "convert/meter_read_row.h"

namespace convert {

namespace {

constexpr MeterReadRow rowTemplate{"", "", "", "", "1.0", "", "0", "0", "0", ""};

}  // namespace

MeterReadRow makeRow(std::string_view meterSerialNumber, std::string_view readTimestamp,
                     std::string_view readValue) {
  MeterReadRow row = rowTemplate;
  row[1] = meterSerialNumber;
  row[3] = readTimestamp;
  row[5] = readValue;
  return row;
}

}  // namespace convert
