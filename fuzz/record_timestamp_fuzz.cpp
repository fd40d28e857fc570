// A line as the worker sees it: the record test, the split into trimmed
// fields and the conversion of the read timestamp (field 6) in a fixed-offset
// zone, with a clock that reads an arbitrary moment.
//
// Properties:
// - splitting gives one field per "|" plus one; no field holds a "|" or
//   begins or ends with a space, and each is its stretch of the line trimmed;
// - the converted timestamp always has the output form: date and time as
//   YYYY-MM-DDThh:mm:ss and a zone designator;
// - a value that an independent reader (below) finds valid is written with
//   its own date and time and the job's designator, with no notice and no
//   count; any other value gives exactly one notice naming it, one count, and
//   the clock's moment with the clock's designator.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "convert/meter_record.h"
#include "convert/read_timestamp.h"
#include "fuzz_check.h"
#include "run/diagnostics.h"

namespace {

class CapturedText final : public os::TextOutput {
 public:
  void write(std::string_view text) override { captured.append(text); }
  std::string captured;
};

os::LocalTime clockReading;
os::LocalTime readClock() { return clockReading; }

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

void checkSplit(std::string_view line, const std::vector<std::string_view>& fields) {
  std::size_t stretchStart = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::size_t stretchEnd = line.find('|', stretchStart);
    if (stretchEnd == std::string_view::npos) stretchEnd = line.size();
    std::string_view stretch = line.substr(stretchStart, stretchEnd - stretchStart);
    while (stretch.starts_with(' ')) stretch.remove_prefix(1);
    while (stretch.ends_with(' ')) stretch.remove_suffix(1);
    FUZZ_CHECK(fields[i] == stretch, "field " + std::to_string(i + 1) + " is " +
                                         fuzz::printable(fields[i]) + ", not " +
                                         fuzz::printable(stretch));
    FUZZ_CHECK(i + 1 < fields.size() || stretchEnd == line.size(), "fields left over");
    stretchStart = stretchEnd + 1;
  }
  const auto separators = static_cast<std::size_t>(std::count(line.begin(), line.end(), '|'));
  FUZZ_CHECK(fields.size() == separators + 1, "not one field per separator plus one");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  // Usual offsets mostly, and now and then any 64-bit value at all.
  const std::int64_t offsetHours = data.ConsumeBool() ? data.ConsumeIntegral<std::int64_t>()
                                                      : data.ConsumeIntegralInRange(-24, 24);
  clockReading = os::LocalTime{
      .year = data.ConsumeIntegralInRange<std::int64_t>(0, 99999),
      .month = data.ConsumeIntegralInRange(1, 12),
      .day = data.ConsumeIntegralInRange(1, 31),
      .hour = data.ConsumeIntegralInRange(0, 23),
      .minute = data.ConsumeIntegralInRange(0, 59),
      .second = data.ConsumeIntegralInRange(0, 60),
      .offsetSeconds = 60 * data.ConsumeIntegralInRange<std::int64_t>(-26 * 60, 26 * 60),
  };
  const std::string line = data.ConsumeRemainingBytesAsString();

  std::string_view value = line;
  if (convert::isMeterReadRecord(line)) {
    FUZZ_CHECK(line.starts_with("RD"), "a record that does not begin with RD");
    std::vector<std::string_view> fields;
    convert::splitRecord(line, fields);
    checkSplit(line, fields);
    if (fields.size() >= convert::readTimestampField) {
      value = fields[convert::readTimestampField - 1];
    }
  } else {
    FUZZ_CHECK(!line.starts_with("RD"), "a line beginning with RD that is no record");
  }

  CapturedText out;
  CapturedText err;
  run::LogSink log(err, readClock);
  run::NoticeStream notices(out);
  run::ErrorTally tally;
  const run::Diagnostics diagnostics{log, notices, tally};
  const convert::FixedOffsetZone zone = convert::buildZone(offsetHours);
  const std::string designator = zoneDesignator(offsetHours);
  FUZZ_CHECK(zone.designator() == designator, "designator " + std::string(zone.designator()) +
                                                  " for offset " + std::to_string(offsetHours));
  const convert::TimestampText converted =
      convert::convertReadTimestamp(value, zone, diagnostics, readClock);

  FUZZ_CHECK(err.captured.empty(), "a log line from the timestamp conversion");
  if (std::optional<std::string> expected = independentlyRead(value, designator)) {
    FUZZ_CHECK(converted.view() == *expected,
               fuzz::printable(value) + " gave " + std::string(converted.view()));
    FUZZ_CHECK(out.captured.empty() && tally.read() == 0, "a valid value was counted");
  } else {
    FUZZ_CHECK(converted.view() == clockText(clockReading),
               fuzz::printable(value) + " gave " + std::string(converted.view()));
    FUZZ_CHECK(out.captured ==
                   std::string(value) + " is an invalid datetime, using current time instead.\n",
               "notice " + fuzz::printable(out.captured));
    FUZZ_CHECK(tally.read() == 1, "an invalid value not counted once");
  }
  return 0;
}
