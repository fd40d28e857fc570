// A line as the worker sees it: the record test, the split into trimmed
// fields and the conversion of the read timestamp (field 6) in a fixed-offset
// zone, with a clock that reads an arbitrary moment.
//
// Properties:
// - the fields 6, 9 and 12 taken from a record, and the count of a short
//   record's fields, agree with a plain split of the line at every "|",
//   whatever byte fills the slack around the line;
// - a value that an independent reader (below) finds valid is written with
//   its own date and time (YYYY-MM-DDThh:mm:ss) and the job's designator; any
//   other value is refused;
// - a clock reading is written with its own date, time and designator.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert/meter_record.h"
#include "convert/read_timestamp.h"
#include "fields_in_use.h"
#include "fuzz_check.h"
#include "plain_split.h"
#include "slacked_copy.h"
#include "util/lanes.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "MM-DD-YYYY", one or more blanks, "h:mm:ss" or "hh:mm:ss", and optionally a
// full stop and digits whose value is below one billion. Checked by position,
// with the calendar's own idea of a valid date.
std::optional<std::string> independentlyRead(std::string_view value, std::string_view zone) {
  auto number = [&](std::size_t from, std::size_t count) {
    int n = 0;
    for (std::size_t i = from; i < from + count; ++i) n = n * 10 + (value[i] - '0');
    return n;
  };
  auto digitsAt = [&](std::size_t from, std::size_t count) {
    if (value.size() < from + count) return false;
    for (std::size_t i = from; i < from + count; ++i) {
      if (!isDigit(value[i])) return false;
    }
    return true;
  };
  if (!digitsAt(0, 2) || !digitsAt(3, 2) || !digitsAt(6, 4)) return std::nullopt;
  if (value[2] != '-' || value[5] != '-') return std::nullopt;
  std::size_t at = 10;
  const std::size_t blanksStart = at;
  while (at < value.size() && value[at] == ' ') ++at;
  if (at == blanksStart) return std::nullopt;
  const std::size_t hourStart = at;
  while (at < value.size() && isDigit(value[at])) ++at;
  const std::size_t hourDigits = at - hourStart;
  if (hourDigits < 1 || hourDigits > 2) return std::nullopt;
  if (at + 6 > value.size() || value[at] != ':' || value[at + 3] != ':') return std::nullopt;
  if (!digitsAt(at + 1, 2) || !digitsAt(at + 4, 2)) return std::nullopt;
  const int hour = number(hourStart, hourDigits);
  const int minute = number(at + 1, 2);
  const int second = number(at + 4, 2);
  at += 6;
  if (at < value.size()) {
    if (value[at] != '.' || at + 1 == value.size()) return std::nullopt;
    std::string_view fraction = value.substr(at + 1);
    for (char c : fraction) {
      if (!isDigit(c)) return std::nullopt;
    }
    while (fraction.starts_with('0')) fraction.remove_prefix(1);
    if (fraction.size() > 9) return std::nullopt;
  }
  const int month = number(0, 2);
  const int day = number(3, 2);
  const int year = number(6, 4);
  const std::chrono::year_month_day date{std::chrono::year{year},
                                         std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute,
                second);
  return std::string(text).append(zone);
}

// The job's designator: "Z", or the sign, at least two digits of hours, ":00".
std::string zoneDesignator(std::int64_t offsetHours) {
  if (offsetHours == 0) return "Z";
  const std::uint64_t magnitude = offsetHours < 0 ? 0 - static_cast<std::uint64_t>(offsetHours)
                                                  : static_cast<std::uint64_t>(offsetHours);
  char text[32];
  std::snprintf(text, sizeof text, "%c%02llu:00", offsetHours < 0 ? '-' : '+',
                static_cast<unsigned long long>(magnitude));
  return text;
}

std::string clockText(const os::LocalTime& t) {
  char text[96];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d",
                static_cast<long long>(t.year), t.month, t.day, t.hour, t.minute, t.second);
  std::string out = text;
  if (t.offsetSeconds == 0) return out.append("Z");
  const long long magnitude = t.offsetSeconds < 0 ? -t.offsetSeconds : t.offsetSeconds;
  std::snprintf(text, sizeof text, "%c%02lld:%02lld", t.offsetSeconds < 0 ? '-' : '+',
                magnitude / 3600, magnitude % 3600 / 60);
  return out.append(text);
}

// The fields the worker takes agree with the plain split of the line.
void checkTakenFields(std::string_view line, const convert::MeterReadFields& taken) {
  const std::vector<std::string_view> fields = fuzz::plainSplit(line);
  if (fields.size() < convert::kReadValueField) {
    FUZZ_CHECK(taken.fieldCount == fields.size(), "field count " +
                                                      std::to_string(taken.fieldCount) + ", not " +
                                                      std::to_string(fields.size()));
    return;
  }
  FUZZ_CHECK(taken.fieldCount == convert::kReadValueField, "a whole record taken for short");
  const std::pair<std::string_view, std::size_t> checks[] = {
      {taken.readTimestamp.text(), convert::kReadTimestampField},
      {taken.meterSerialNumber.text(), convert::kMeterSerialNumberField},
      {taken.readValue.text(), convert::kReadValueField}};
  for (const auto& [field, number] : checks) {
    FUZZ_CHECK(field == fields[number - 1], "field " + std::to_string(number) + " is " +
                                                fuzz::printable(field) + ", not " +
                                                fuzz::printable(fields[number - 1]));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  // Usual offsets mostly, and now and then any 64-bit value at all.
  const std::int64_t offsetHours = data.ConsumeBool() ? data.ConsumeIntegral<std::int64_t>()
                                                      : data.ConsumeIntegralInRange(-24, 24);
  const os::LocalTime clockReading{
      .year = data.ConsumeIntegralInRange<std::int64_t>(0, 99999),
      .month = data.ConsumeIntegralInRange(1, 12),
      .day = data.ConsumeIntegralInRange(1, 31),
      .hour = data.ConsumeIntegralInRange(0, 23),
      .minute = data.ConsumeIntegralInRange(0, 59),
      .second = data.ConsumeIntegralInRange(0, 60),
      .offsetSeconds = 60 * data.ConsumeIntegralInRange<std::int64_t>(-26 * 60, 26 * 60),
  };
  // What the slack around the line holds, separators and spaces included.
  const char filler = data.ConsumeIntegral<char>();
  const std::string line = data.ConsumeRemainingBytesAsString();
  const test_support::SlackedCopy slacked(line, filler);

  std::string_view value = line;
  if (convert::isMeterReadRecord(line)) {
    FUZZ_CHECK(line.starts_with("RD"), "a record that does not begin with RD");
    const convert::MeterReadFields taken = test_support::takeFieldsWithLanesInUse(slacked.line());
    checkTakenFields(line, taken);
    // And with every other lane set the processor has.
    for (util::LaneSet set : util::usableLaneSets()) {
      const util::ForcedLanes forced(set);
      checkTakenFields(line, test_support::takeFieldsWithLanesInUse(slacked.line()));
    }
    if (taken.fieldCount == convert::kReadValueField) value = taken.readTimestamp.text();
  } else {
    FUZZ_CHECK(!line.starts_with("RD"), "a line beginning with RD that is no record");
  }

  const convert::FixedOffsetZone zone = convert::buildZone(offsetHours);
  const std::string designator = zoneDesignator(offsetHours);
  FUZZ_CHECK(zone.designator() == designator, "designator " + std::string(zone.designator()) +
                                                  " for offset " + std::to_string(offsetHours));
  const std::optional<convert::TimestampText> converted =
      convert::convertReadTimestamp(value, zone);
  if (std::optional<std::string> expected = independentlyRead(value, designator)) {
    FUZZ_CHECK(
        converted && converted->view() == *expected,
        fuzz::printable(value) + " gave " + (converted ? std::string(converted->view()) : "none"));
  } else {
    FUZZ_CHECK(!converted, fuzz::printable(value) + " was taken for valid");
  }
  const convert::TimestampText current = convert::localTimeText(clockReading);
  FUZZ_CHECK(current.view() == clockText(clockReading),
             "clock reading written as " + std::string(current.view()));
  return 0;
}
