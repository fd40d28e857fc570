#include "convert/read_timestamp.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "util/decimal.h"

namespace convert {

namespace {

// A date and clock time as read or as seen in a zone, whole seconds.
struct WallClock {
  std::int64_t year;
  int month;
  int day;
  int hour;
  int minute;
  int second;
};

bool isLeapYear(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int daysInMonth(int month, std::int64_t year) {
  switch (month) {
    case 2:
      return isLeapYear(year) ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    default:
      return 31;
  }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The number of the two ASCII digits at `at`, or -1 when either is no digit.
int twoDigits(const char* at) {
  const unsigned tens = static_cast<unsigned char>(at[0]) - unsigned{'0'};
  const unsigned ones = static_cast<unsigned char>(at[1]) - unsigned{'0'};
  return tens < 10 && ones < 10 ? static_cast<int>(tens * 10 + ones) : -1;
}

// A full stop and one or more digits, up to the end of the text, whose number
// stays below one billion; leading zeros do not count towards it.
bool isFraction(std::string_view text) {
  if (text.size() < 2 || text.front() != '.') return false;
  std::int64_t number = 0;
  for (char c : text.substr(1)) {
    if (!isDigit(c)) return false;
    number = number * 10 + (c - '0');
    if (number >= 1'000'000'000) return false;
  }
  return true;
}

// "MM-DD-YYYY", one or more spaces, "h:mm:ss" or "hh:mm:ss", and an optional
// fraction, with nothing after it. The date part has fixed places; from the
// hour on, places depend on the spaces and the hour's digits.
std::optional<WallClock> readWallClock(std::string_view value) {
  // The shortest valid value: "MM-DD-YYYY h:mm:ss".
  constexpr std::size_t kShortest = 18;
  if (value.size() < kShortest) return std::nullopt;
  const char* text = value.data();
  const std::size_t size = value.size();

  WallClock t{};
  t.month = twoDigits(text);
  t.day = twoDigits(text + 3);
  const int century = twoDigits(text + 6);
  const int yearInCentury = twoDigits(text + 8);
  if (t.month < 1 || t.month > 12 || text[2] != '-' || t.day < 0 || text[5] != '-' || century < 0 ||
      yearInCentury < 0 || text[10] != ' ') {
    return std::nullopt;
  }
  t.year = century * 100 + yearInCentury;

  std::size_t at = 11;
  while (at < size && text[at] == ' ') ++at;
  if (at == size || !isDigit(text[at])) return std::nullopt;
  t.hour = text[at++] - '0';
  if (at < size && isDigit(text[at])) t.hour = t.hour * 10 + (text[at++] - '0');
  if (t.hour > 23) return std::nullopt;

  // ":mm:ss"
  if (size - at < 6 || text[at] != ':' || text[at + 3] != ':') return std::nullopt;
  t.minute = twoDigits(text + at + 1);
  t.second = twoDigits(text + at + 4);
  if (t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 59) return std::nullopt;
  at += 6;

  if (at < size && !isFraction(value.substr(at))) return std::nullopt;
  if (t.day < 1 || t.day > daysInMonth(t.month, t.year)) return std::nullopt;
  return t;
}

// "YYYY-MM-DDThh:mm:ss" of a value read from a read timestamp, whose every
// element is within its range, so each has a fixed number of digits.
void appendReadDateTime(TimestampText& text, const WallClock& t) {
  char bytes[19] = {0, 0, 0, 0, '-', 0, 0, '-', 0, 0, 'T', 0, 0, ':', 0, 0, ':', 0, 0};
  const auto year = static_cast<unsigned>(t.year);
  util::putTwoDigits(bytes, year / 100);
  util::putTwoDigits(bytes + 2, year % 100);
  util::putTwoDigits(bytes + 5, static_cast<unsigned>(t.month));
  util::putTwoDigits(bytes + 8, static_cast<unsigned>(t.day));
  util::putTwoDigits(bytes + 11, static_cast<unsigned>(t.hour));
  util::putTwoDigits(bytes + 14, static_cast<unsigned>(t.minute));
  util::putTwoDigits(bytes + 17, static_cast<unsigned>(t.second));
  text.append({bytes, sizeof bytes});
}

// "YYYY-MM-DDThh:mm:ss"; a clock's values out of their usual ranges are
// written as they are.
void appendDateTime(TimestampText& text, const WallClock& t) {
  char bytes[6 * 20 + 5];
  char* out = util::writeDecimal(bytes, t.year, 4);
  *out++ = '-';
  out = util::writeDecimal(out, t.month, 2);
  *out++ = '-';
  out = util::writeDecimal(out, t.day, 2);
  *out++ = 'T';
  out = util::writeDecimal(out, t.hour, 2);
  *out++ = ':';
  out = util::writeDecimal(out, t.minute, 2);
  *out++ = ':';
  out = util::writeDecimal(out, t.second, 2);
  text.append({bytes, static_cast<std::size_t>(out - bytes)});
}

// "Z" for no offset; otherwise sign, hours (two digits or more), ":" and
// minutes. The magnitude is taken apart as unsigned, so the most negative
// offset is written without overflow.
void appendDesignator(TimestampText& text, std::int64_t offsetSeconds) {
  if (offsetSeconds == 0) {
    text.append("Z");
    return;
  }
  std::uint64_t magnitude = offsetSeconds < 0 ? 0 - static_cast<std::uint64_t>(offsetSeconds)
                                              : static_cast<std::uint64_t>(offsetSeconds);
  char bytes[1 + 20 + 1 + 20];
  char* out = bytes;
  *out++ = offsetSeconds < 0 ? '-' : '+';
  out = util::writeDecimal(out, magnitude / 3600, 2);
  *out++ = ':';
  out = util::writeDecimal(out, magnitude % 3600 / 60, 2);
  text.append({bytes, static_cast<std::size_t>(out - bytes)});
}

}  // namespace

void TimestampText::append(std::string_view bytes) {
  std::size_t taken = std::min(bytes.size(), kCapacity - length_);
  std::memcpy(bytes_ + length_, bytes.data(), taken);
  length_ += taken;
}

FixedOffsetZone buildZone(std::int64_t offsetHours) {
  FixedOffsetZone zone;
  if (offsetHours == 0) return zone;  // the default designator is "Z"

  char* out = zone.designatorBytes;
  if (offsetHours > 0) *out++ = '+';
  out = util::writeDecimal(out, offsetHours, 2);
  std::memcpy(out, ":00", 3);
  out += 3;
  zone.designatorLength = static_cast<std::size_t>(out - zone.designatorBytes);
  return zone;
}

std::optional<TimestampText> convertReadTimestamp(std::string_view value,
                                                  const FixedOffsetZone& zone) {
  std::optional<WallClock> read = readWallClock(value);
  if (!read) return std::nullopt;
  // Read and written in the same zone: no arithmetic is needed.
  TimestampText text;
  appendReadDateTime(text, *read);
  text.append(zone.designator());
  return text;
}

TimestampText localTimeText(const os::LocalTime& time) {
  TimestampText text;
  appendDateTime(text, {time.year, time.month, time.day, time.hour, time.minute, time.second});
  appendDesignator(text, time.offsetSeconds);
  return text;
}

}  // namespace convert
