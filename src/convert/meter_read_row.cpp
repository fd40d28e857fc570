#include "convert/meter_read_row.h"

namespace convert {

MeterReadRow makeRow(std::string_view meterSerialNumber, std::string_view readTimestamp,
                     std::string_view readValue) {
  MeterReadRow row = meterReadRowTemplate;
  row[meterReadRowColumns[0]] = meterSerialNumber;
  row[meterReadRowColumns[1]] = readTimestamp;
  row[meterReadRowColumns[2]] = readValue;
  return row;
}

}  // namespace convert
