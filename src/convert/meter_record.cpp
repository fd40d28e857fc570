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
  // Field n begins after separator n - 1, at starts[n - 1], and ends at
  // separator n; field 12 ends at separator 12 or at the end of the line.
  const char* starts[kReadValueField] = {line.data()};
  const char* fieldEnd = line.data() + line.size();
  std::size_t separators = 0;
  util::forEachByte(line, kSeparator, [&](const char* found) {
    ++separators;
    if (separators == kReadValueField) {
      fieldEnd = found;
      return false;
    }
    starts[separators] = found + 1;
    return true;
  });
  MeterReadFields fields;
  fields.fieldCount = separators + 1 < kReadValueField ? separators + 1 : kReadValueField;
  if (fields.fieldCount < kReadValueField) return fields;
  auto field = [&](std::size_t number) {
    const char* end = number == kReadValueField ? fieldEnd : starts[number] - 1;
    return trimSpaces(starts[number - 1], end);
  };
  fields.readTimestamp = field(kReadTimestampField);
  fields.meterSerialNumber = field(kMeterSerialNumberField);
  fields.readValue = field(kReadValueField);
  return fields;
}

}  // namespace convert
