#include "convert/meter_record.h"

#include "util/byte_scan.h"

namespace convert {

namespace {

constexpr char kSeparator = '|';

std::string_view trimSpaces(const char* begin, const char* end) {
  while (begin != end && *begin == ' ') ++begin;
  while (end != begin && end[-1] == ' ') --end;
  return {begin, static_cast<std::size_t>(end - begin)};
}

}  // namespace

bool isMeterReadRecord(std::string_view line) { return line.starts_with("RD"); }

MeterReadFields takeMeterReadFields(std::string_view line) {
  // Separator n (from 1) ends field n and is at separators[n - 1]; field 12
  // ends at separator 12 or at the end of the line.
  const char* separators[kReadValueField];
  const std::size_t found = util::firstPlaces(line, kSeparator, separators);
  MeterReadFields fields;
  if (found + 1 < kReadValueField) {
    fields.fieldCount = found + 1;
    return fields;
  }
  if (found < kReadValueField) separators[kReadValueField - 1] = line.data() + line.size();
  auto field = [&](std::size_t number) {
    return trimSpaces(separators[number - 2] + 1, separators[number - 1]);
  };
  fields.readTimestamp = field(kReadTimestampField);
  fields.meterSerialNumber = field(kMeterSerialNumberField);
  fields.readValue = field(kReadValueField);
  fields.fieldCount = kReadValueField;
  return fields;
}

}  // namespace convert
