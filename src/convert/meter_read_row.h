#pragma once

#include <array>
#include <string_view>

namespace convert {

// The ten columns of the meter-read CSV file, in order.
using MeterReadRow = std::array<std::string_view, 10>;

extern const MeterReadRow csvHeader;

MeterReadRow makeRow(std::string_view meterSerialNumber, std::string_view readTimestamp,
                     std::string_view readValue);

}  // namespace convert
