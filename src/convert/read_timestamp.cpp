#include "convert/read_timestamp.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <optional>

#include "util/byte_scan.h"
#include "util/decimal.h"
#include "util/word.h"

namespace convert {

namespace {

// A date and clock time as read or as seen in a zone, whole seconds.
struct WallClock {
  std::int64_t year;
  std::int64_t month;
  std::int64_t day;
  std::int64_t hour;
  std::int64_t minute;
  std::int64_t second;
};

// A part of a date and time: its decimal digits, at least `width` of them.
// A read value's parts fill their width exactly, and are put two digits at a
// time; a clock's may be of any size.
[[gnu::always_inline]] inline char* putPart(char* out, std::int64_t number, std::size_t width) {
  if (width == 2 && number >= 0 && number < 100) {
    util::putTwoDigits(out, static_cast<unsigned>(number));
    return out + 2;
  }
  if (width == 4 && number >= 0 && number < 10'000) {
    util::putTwoDigits(out, static_cast<unsigned>(number / 100));
    util::putTwoDigits(out + 2, static_cast<unsigned>(number % 100));
    return out + 4;
  }
  return util::writeDecimal(out, number, width);
}

// The one writer of the date and time, "YYYY-MM-DDThh:mm:ss", for a value
// read and for a clock reading: the year in four digits or more, every other
// part in two or more (a clock's values out of their usual ranges are
// written as they are). Gives the end of what it wrote. Inline, where the
// general reading's own ranges let the compiler drop the tests of putPart
// (as a call, it took a tenth more instructions than the reading's own
// two-digit writer did).
[[gnu::always_inline]] inline char* putDateTime(char* out, const WallClock& t) {
  out = putPart(out, t.year, 4);
  *out++ = '-';
  out = putPart(out, t.month, 2);
  *out++ = '-';
  out = putPart(out, t.day, 2);
  *out++ = 'T';
  out = putPart(out, t.hour, 2);
  *out++ = ':';
  out = putPart(out, t.minute, 2);
  *out++ = ':';
  return putPart(out, t.second, 2);
}

// An offset from UTC as a designator shows it: its sign (0 for no offset)
// and the whole hours and minutes of its magnitude.
struct OffsetParts {
  int sign;
  std::uint64_t hours;
  std::uint64_t minutes;
};

// The one writer of the zone designator: "Z" for no offset; otherwise the
// sign, the hours (two digits or more), ":" and the minutes. Gives the end
// of what it wrote.
char* putDesignator(char* out, const OffsetParts& offset) {
  if (offset.sign == 0) {
    *out++ = 'Z';
    return out;
  }
  *out++ = offset.sign < 0 ? '-' : '+';
  out = util::writeDecimal(out, offset.hours, 2);
  *out++ = ':';
  return util::writeDecimal(out, offset.minutes, 2);
}

// The magnitude of a signed number, taken apart as unsigned, so that the
// most negative one has one too.
std::uint64_t magnitudeOf(std::int64_t number) {
  return number < 0 ? 0 - static_cast<std::uint64_t>(number) : static_cast<std::uint64_t>(number);
}

// The days of each month in a year that is not a leap year; 0 for the
// numbers that are no month.
constexpr std::array<int, 16> kDaysInMonth = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The last day of a month of a year given by its two halves (2024: 20 and
// 24), 0 for a month number out of 1 to 12. A leap year is divisible by 4,
// and by 400 when divisible by 100; with the halves, 4 divides the year when
// it divides the last two digits, and for a year ending in 00, when it
// divides the century.
int lastDayOfMonth(int month, int century, int yearInCentury) {
  const bool leapYear = (yearInCentury % 4 == 0) & ((yearInCentury != 0) | (century % 4 == 0));
  return kDaysInMonth[static_cast<unsigned>(month) % kDaysInMonth.size()] +
         static_cast<int>((month == 2) & leapYear);
}

// Two bytes as one number that orders as the text does: "09" below "10".
// The usual reading compares a hour so, and a year's last two digits,
// against the text of a bound, without working out their numbers.
constexpr unsigned pairCode(unsigned char tens, unsigned char units) {
  return (unsigned{tens} << 8) | units;
}
[[gnu::always_inline]] inline unsigned pairCode(const char* at) {
  return pairCode(static_cast<unsigned char>(at[0]), static_cast<unsigned char>(at[1]));
}

// The day of a usual value, from the month's and the day's digits (which
// the ranges of its shape make digits, a month's tens 0 or 1 and a day's 0 to
// 3): no day, a day of every year, or the 29th of February, a day of leap
// years alone.
enum class UsualDay : std::uint8_t { none, everyYear, leapYearsOnly };

// The key of a month and a day in kUsualDays: the bits that tell their digits
// apart (the month's tens' low bit, its units' low four, the day's tens' low
// two, its units' low four), taken from the first eight bytes of a value
// ("MM-DD-YY", little-endian) by one mask and gathered into the top eleven
// bits by one multiplication. The multiplier moves each field to its own
// place; no two of the products it adds overlap, so no carry mixes them.
inline constexpr std::uint64_t kMonthDayBits = 0x0000'000F'0300'0F01;
inline constexpr std::uint64_t kMonthDayGather =
    (std::uint64_t{1} << 21) | (std::uint64_t{1} << 33) | (std::uint64_t{1} << 51) |
    (std::uint64_t{1} << 63);
inline constexpr unsigned kMonthDayKeyBits = 11;

constexpr unsigned monthDayKey(std::uint64_t firstBytes) {
  return static_cast<unsigned>(((firstBytes & kMonthDayBits) * kMonthDayGather) >>
                               (64 - kMonthDayKeyBits));
}

// The first eight bytes of a value "MM-DD-YY", as loadLittleEndian gives them.
constexpr std::uint64_t monthDayBytes(unsigned month, unsigned day) {
  const auto byte = [](unsigned value, unsigned place) {
    return std::uint64_t{value} << (8 * place);
  };
  return byte('0' + month / 10, 0) | byte('0' + month % 10, 1) | byte('-', 2) |
         byte('0' + day / 10, 3) | byte('0' + day % 10, 4);
}

// Whether every month and day of two digits a usual value may hold (months
// 00 to 19, days 00 to 39) has a key of its own.
constexpr bool monthDayKeysDistinct() {
  std::array<bool, std::size_t{1} << kMonthDayKeyBits> taken{};
  for (unsigned month = 0; month < 20; ++month) {
    for (unsigned day = 0; day < 40; ++day) {
      const unsigned key = monthDayKey(monthDayBytes(month, day));
      if (taken[key]) return false;
      taken[key] = true;
    }
  }
  return true;
}
static_assert(monthDayKeysDistinct());

// The day of each month and day of two digits at its key, from kDaysInMonth;
// none at the keys of no month and day.
constexpr std::array<UsualDay, std::size_t{1} << kMonthDayKeyBits> kUsualDays = [] {
  std::array<UsualDay, std::size_t{1} << kMonthDayKeyBits> days{};
  for (unsigned month = 1; month <= 12; ++month) {
    for (auto day = 1U; day <= static_cast<unsigned>(kDaysInMonth[month]); ++day) {
      days[monthDayKey(monthDayBytes(month, day))] = UsualDay::everyYear;
    }
  }
  days[monthDayKey(monthDayBytes(2, 29))] = UsualDay::leapYearsOnly;
  return days;
}();

// Whether the two digits at `at` make a number divisible by 4: ten is 2 more
// than a multiple of 4, and the digits' codes ('0' is 0x30) add a multiple of
// 4 to twice the tens and the units.
[[gnu::always_inline]] inline bool digitsDivisibleByFour(const char* at) {
  return ((2 * static_cast<unsigned>(at[0]) + static_cast<unsigned>(at[1])) & 3U) == 0;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The number of two ASCII digits at `at`: the general reading's, through
// twoDigits.
int digitPair(const char* at) { return (at[0] - '0') * 10 + (at[1] - '0'); }

// The number of the two bytes at `at`, or -1 when either is no digit.
int twoDigits(const char* at) { return isDigit(at[0]) && isDigit(at[1]) ? digitPair(at) : -1; }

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
  const int month = twoDigits(text);
  const int day = twoDigits(text + 3);
  const int century = twoDigits(text + 6);
  const int yearInCentury = twoDigits(text + 8);
  if (month < 1 || month > 12 || text[2] != '-' || day < 0 || text[5] != '-' || century < 0 ||
      yearInCentury < 0 || text[10] != ' ') {
    return std::nullopt;
  }
  t.year = century * 100 + yearInCentury;
  t.month = month;
  t.day = day;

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
  if (day < 1 || day > lastDayOfMonth(month, century, yearInCentury)) return std::nullopt;
  return t;
}

// The usual shapes: one to three spaces before the hour, a hour of one or
// two digits, and an optional fraction of one to kUsualFractionDigits
// digits. Up to the seconds, a shape has fixed places; the fraction's dot is
// right after them.
inline constexpr std::size_t kUsualMostSpaces = 3;
inline constexpr std::size_t kUsualFractionDigits = 9;

// The bytes a usual value allows at each place, in the 16 bytes it begins
// with and in the 16 that end with its seconds: the lowest and the highest
// of each place written out as a value of the shape. A place of a digit
// whose number is bounded allows fewer digits (a month's tens at most 1, a
// minute's at most 5); the bounds of whole numbers are tested apart.
struct UsualShape {
  util::LaneRanges first;
  util::LaneRanges last;

  constexpr UsualShape(std::string_view lowest, std::string_view highest) : first{}, last{} {
    const std::size_t lastStart = lowest.size() - 16;
    for (std::size_t n = 0; n < 16; ++n) {
      first.lowest[n] = static_cast<unsigned char>(lowest[n]);
      first.highest[n] = static_cast<unsigned char>(highest[n]);
      last.lowest[n] = static_cast<unsigned char>(lowest[lastStart + n]);
      last.highest[n] = static_cast<unsigned char>(highest[lastStart + n]);
    }
  }
};

// By the spaces before the hour (one to three), then the hour's digits (one
// or two): shape 2 * (spaces - 1) + (digits - 1).
constexpr UsualShape kUsualShapes[] = {
    UsualShape("00-00-0000 0:00:00", "19-39-9999 9:59:59"),
    UsualShape("00-00-0000 00:00:00", "19-39-9999 29:59:59"),
    UsualShape("00-00-0000  0:00:00", "19-39-9999  9:59:59"),
    UsualShape("00-00-0000  00:00:00", "19-39-9999  29:59:59"),
    UsualShape("00-00-0000   0:00:00", "19-39-9999   9:59:59"),
    UsualShape("00-00-0000   00:00:00", "19-39-9999   29:59:59"),
};

// The place of the space after the date, where the spaces before the hour
// begin.
inline constexpr std::size_t kSpacesStart = 10;

// The shortest usual value ("MM-DD-YYYY h:mm:ss") and the longest (three
// spaces, two hour digits and a fraction of the most digits).
inline constexpr std::size_t kUsualShortest = kReadDateTimeSize - 1;
inline constexpr std::size_t kUsualLongest =
    kReadDateTimeSize + kUsualMostSpaces - 1 + 1 + kUsualFractionDigits;

// The bytes the last 16 of a usual value allow, by the size of its fraction
// (the dot and its digits; 0 for none): every byte before the fraction, a
// dot, then digits. A fraction of one byte (a dot alone) is none.
constexpr std::array<util::LaneRanges, 2 + kUsualFractionDigits> kFractionEnds = [] {
  std::array<util::LaneRanges, 2 + kUsualFractionDigits> ends{};
  for (std::size_t size = 0; size < ends.size(); ++size) {
    for (std::size_t n = 0; n < 16; ++n) {
      const std::size_t fromEnd = 16 - n;
      unsigned char lowest = 0;
      unsigned char highest = 0xFF;
      if (fromEnd == size) lowest = highest = '.';
      if (fromEnd < size) {
        lowest = '0';
        highest = '9';
      }
      ends[size].lowest[n] = lowest;
      ends[size].highest[n] = highest;
    }
  }
  return ends;
}();

// The fast form of putDateTime: the digits of the output are those of the
// input, moved in four pieces, the time "hh:mm:ss" in one, since the input
// has it in the output's own form; the space before a one-digit hour
// becomes its leading zero. (putDateTime over the input's digits moves the
// time in three pieces and puts the colons anew: one million instructions
// more over 20 MB.) The tests hold the two equal for every value.
[[gnu::always_inline]] inline void putUsualDateTime(char* out, const char* text, const char* time) {
  std::memcpy(out, text + 6, 4);
  out[4] = '-';
  std::memcpy(out + 5, text, 2);
  out[7] = '-';
  std::memcpy(out + 8, text + 3, 2);
  out[10] = 'T';
  std::memcpy(out + 11, time, 8);
  static_assert((' ' | 0x10) == '0');
  out[11] = static_cast<char>(out[11] | 0x10);
}

// The day of a usual value, whose bytes the ranges of its shape make digits,
// from its month and day (kUsualDays).
[[gnu::always_inline]] inline UsualDay usualDay(const char* text) {
  return kUsualDays[monthDayKey(util::loadLittleEndian<std::uint64_t>(text))];
}

// Whether the hour of a usual value (from `time`, "hh:mm:ss" or " h:mm:ss",
// digits by the ranges of its shape) is at most 23, compared as the text of
// its digits: the space orders before '0'.
[[gnu::always_inline]] inline bool usualHourWithin(const char* time) {
  return pairCode(time) <= pairCode('2', '3');
}

// Whether the 29th of February of a usual value is a day of its year: its
// last two digits divisible by 4, and its century too when they are 00, as
// in lastDayOfMonth.
bool leapDayHolds(const char* text) {
  return digitsDivisibleByFour(text + 8) &&
         (pairCode(text + 8) != pairCode('0', '0') || digitsDivisibleByFour(text + 6));
}

}  // namespace

FixedOffsetZone buildZone(std::int64_t offsetHours) {
  FixedOffsetZone zone;
  const int sign = (offsetHours > 0) - (offsetHours < 0);
  const char* const end = putDesignator(zone.designatorBytes_, {sign, magnitudeOf(offsetHours), 0});
  zone.designatorLength_ = static_cast<std::size_t>(end - zone.designatorBytes_);
  return zone;
}

bool writeUsualReadDateTime(char* out, std::string_view value) {
  if (value.size() < kUsualShortest || value.size() > kUsualLongest) return false;
  const char* const text = value.data();
  const std::size_t size = value.size();
  // The shape: the spaces from place 10 on (up to three), then the hour's
  // digits, one when a colon follows the first. The ranges of the shape
  // check the bytes below; a value of no usual shape fails them.
  const bool secondSpace = text[kSpacesStart + 1] == ' ';
  const std::size_t spacesBeforeHour =
      1 + std::size_t{secondSpace} + std::size_t{secondSpace && text[kSpacesStart + 2] == ' '};
  const std::size_t hour = kSpacesStart + spacesBeforeHour;
  const std::size_t hourDigits = 1 + std::size_t{text[hour + 1] != ':'};
  const std::size_t colon = hour + hourDigits;
  // The seconds end 6 bytes after the colon; the rest is the fraction, its
  // dot and digits (the difference wraps for a value that ends before). A
  // value with one is rare: it is tested apart.
  const std::size_t fraction = size - (colon + 6);
  if (fraction != 0 &&
      (fraction - 2 >= kUsualFractionDigits ||
       !util::BaselineLanes::bytesWithin(text + size - 16, kFractionEnds[fraction]))) {
    return false;
  }
  const UsualShape& shape = kUsualShapes[2 * (spacesBeforeHour - 1) + hourDigits - 1];
  // The time "hh:mm:ss" or " h:mm:ss" in the eight bytes before the fraction.
  const char* const time = text + colon - 2;
  // Each test leaves at once when it fails: a usual value nearly always
  // passes them all, so every branch is foreseen, and a branch each costs
  // fewer instructions than joining the results first; but the two range
  // tests are joined before their one mask, which costs fewer still. The
  // leap year is looked at for the 29th of February alone.
  if (!util::BaselineLanes::bothWithin(text, shape.first, time + 8 - 16, shape.last) ||
      !usualHourWithin(time)) {
    return false;
  }
  const UsualDay day = usualDay(text);
  if (day != UsualDay::everyYear && (day == UsualDay::none || !leapDayHolds(text))) {
    return false;
  }
  putUsualDateTime(out, text, time);
  return true;
}

bool writeGeneralReadDateTime(char* out, std::string_view value) {
  std::optional<WallClock> read = readWallClock(value);
  if (!read) return false;
  putDateTime(out, *read);
  return true;
}

bool writeReadDateTime(char* out, std::string_view value) {
  return writeUsualReadDateTime(out, value) || writeGeneralReadDateTime(out, value);
}

std::size_t writeTimestampColumn(char* out, std::string_view value, const FixedOffsetZone& zone) {
  if (!writeReadDateTime(out, value)) return 0;
  // The designator's whole array is copied, a fixed size the compiler copies
  // without a loop; only its own bytes are counted.
  std::memcpy(out + kReadDateTimeSize, zone.designatorBytes_, FixedOffsetZone::kDesignatorCapacity);
  return kReadDateTimeSize + zone.designatorLength_;
}

std::optional<TimestampText> convertReadTimestamp(std::string_view value,
                                                  const FixedOffsetZone& zone) {
  static_assert(kTimestampColumnRoom <= TimestampText::kCapacity);
  std::optional<TimestampText> text(std::in_place);
  text->length_ = writeTimestampColumn(text->bytes_, value, zone);
  if (text->length_ == 0) return std::nullopt;
  return text;
}

TimestampText localTimeText(const os::LocalTime& time) {
  static_assert(kClockColumnRoom <= TimestampText::kCapacity);
  TimestampText text;
  char* out = putDateTime(
      text.bytes_, WallClock{time.year, time.month, time.day, time.hour, time.minute, time.second});
  const std::uint64_t offset = magnitudeOf(time.offsetSeconds);
  const int sign = (time.offsetSeconds > 0) - (time.offsetSeconds < 0);
  out = putDesignator(out, {sign, offset / 3600, offset % 3600 / 60});
  text.length_ = static_cast<std::size_t>(out - text.bytes_);
  return text;
}

}  // namespace convert
