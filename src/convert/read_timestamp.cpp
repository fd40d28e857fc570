#include "convert/read_timestamp.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>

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

// Walks over a read timestamp from left to right, one element at a time.
class ElementReader {
 public:
  explicit ElementReader(std::string_view text) : text_(text) {}

  // Exactly `count` digits.
  bool digits(std::size_t count, int& number) {
    if (text_.size() - position_ < count) return false;
    int n = 0;
    for (std::size_t i = 0; i < count; ++i) {
      char c = text_[position_ + i];
      if (!isDigit(c)) return false;
      n = n * 10 + (c - '0');
    }
    position_ += count;
    number = n;
    return true;
  }

  // One digit, and a second one when it follows.
  bool oneOrTwoDigits(int& number) {
    if (!digits(1, number)) return false;
    int second = 0;
    if (digits(1, second)) number = number * 10 + second;
    return true;
  }

  bool byte(char expected) {
    if (position_ == text_.size() || text_[position_] != expected) return false;
    ++position_;
    return true;
  }

  bool oneOrMoreSpaces() {
    if (!byte(' ')) return false;
    while (byte(' ')) {
    }
    return true;
  }

  // A full stop and one or more digits whose number stays below one billion;
  // leading zeros do not count towards it.
  bool fraction() {
    if (!byte('.')) return false;
    std::size_t first = position_;
    std::int64_t number = 0;
    while (position_ < text_.size() && isDigit(text_[position_])) {
      number = number * 10 + (text_[position_] - '0');
      if (number >= 1'000'000'000) return false;
      ++position_;
    }
    return position_ > first;
  }

  bool atEnd() const { return position_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
};

std::optional<WallClock> readWallClock(std::string_view value) {
  ElementReader reader(value);
  WallClock t{};
  int year = 0;
  if (!reader.digits(2, t.month) || t.month < 1 || t.month > 12) return std::nullopt;
  if (!reader.byte('-') || !reader.digits(2, t.day)) return std::nullopt;
  if (!reader.byte('-') || !reader.digits(4, year)) return std::nullopt;
  if (!reader.oneOrMoreSpaces()) return std::nullopt;
  if (!reader.oneOrTwoDigits(t.hour) || t.hour > 23) return std::nullopt;
  if (!reader.byte(':') || !reader.digits(2, t.minute) || t.minute > 59) return std::nullopt;
  if (!reader.byte(':') || !reader.digits(2, t.second) || t.second > 59) return std::nullopt;
  if (!reader.atEnd() && !reader.fraction()) return std::nullopt;
  if (!reader.atEnd()) return std::nullopt;
  t.year = year;
  if (t.day < 1 || t.day > daysInMonth(t.month, t.year)) return std::nullopt;
  return t;
}

// Writes the number with at least `width` digits, zero-padded, and a minus
// sign in front when it is negative: at most 20 bytes.
char* writePadded(char* out, std::int64_t number, std::size_t width) {
  std::uint64_t magnitude =
      number < 0 ? 0 - static_cast<std::uint64_t>(number) : static_cast<std::uint64_t>(number);
  if (number < 0) *out++ = '-';
  char digits[20];
  char* digitsEnd = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
  auto length = static_cast<std::size_t>(digitsEnd - digits);
  for (std::size_t n = length; n < width; ++n) *out++ = '0';
  std::memcpy(out, digits, length);
  return out + length;
}

// "YYYY-MM-DDThh:mm:ss"; a clock's values out of their usual ranges are
// written as they are.
void appendDateTime(TimestampText& text, const WallClock& t) {
  char bytes[6 * 20 + 5];
  char* out = writePadded(bytes, t.year, 4);
  *out++ = '-';
  out = writePadded(out, t.month, 2);
  *out++ = '-';
  out = writePadded(out, t.day, 2);
  *out++ = 'T';
  out = writePadded(out, t.hour, 2);
  *out++ = ':';
  out = writePadded(out, t.minute, 2);
  *out++ = ':';
  out = writePadded(out, t.second, 2);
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
  out = writePadded(out, static_cast<std::int64_t>(magnitude / 3600), 2);
  *out++ = ':';
  out = writePadded(out, static_cast<std::int64_t>(magnitude % 3600 / 60), 2);
  text.append({bytes, static_cast<std::size_t>(out - bytes)});
}

}  // namespace

void TimestampText::append(std::string_view bytes) {
  std::size_t taken = std::min(bytes.size(), capacity - length_);
  std::memcpy(bytes_ + length_, bytes.data(), taken);
  length_ += taken;
}

FixedOffsetZone buildZone(std::int64_t offsetHours) {
  FixedOffsetZone zone;
  zone.offsetHours = offsetHours;
  if (offsetHours == 0) return zone;  // the default designator is "Z"

  std::uint64_t magnitude = offsetHours < 0 ? 0 - static_cast<std::uint64_t>(offsetHours)
                                            : static_cast<std::uint64_t>(offsetHours);
  char* out = zone.designatorBytes;
  char* const limit = out + FixedOffsetZone::designatorCapacity;
  *out++ = offsetHours < 0 ? '-' : '+';
  if (magnitude < 10) *out++ = '0';
  out = std::to_chars(out, limit, magnitude).ptr;
  std::memcpy(out, ":00", 3);
  out += 3;
  zone.designatorLength = static_cast<std::size_t>(out - zone.designatorBytes);
  return zone;
}

TimestampText convertReadTimestamp(std::string_view value, const FixedOffsetZone& zone,
                                   const run::Diagnostics& diagnostics, os::LocalTime (*now)()) {
  TimestampText text;
  if (std::optional<WallClock> read = readWallClock(value)) {
    // Read and written in the same zone: no arithmetic is needed.
    appendDateTime(text, *read);
    text.append(zone.designator());
    return text;
  }

  diagnostics.notices.notice("%s is an invalid datetime, using current time instead.\n", {value});
  os::LocalTime current = now();
  diagnostics.numErrors.raise();
  appendDateTime(text, {current.year, current.month, current.day, current.hour, current.minute,
                        current.second});
  appendDesignator(text, current.offsetSeconds);
  return text;
}

}  // namespace convert
