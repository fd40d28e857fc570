#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "os/clock.h"
#include "util/decimal.h"

namespace convert {

// A fixed offset from UTC in whole hours, with no daylight saving; its zone
// designator ("Z", "-05:00", "+100:00") is made once, when the zone is built.
// The offset is never turned into seconds: a valid read timestamp is read and
// written in this same zone, so only the designator is needed, and every
// offset hours value has one. Only buildZone writes a designator, so it holds
// nothing but "Z" or a sign, digits and ":".
class FixedOffsetZone {
 public:
  // Sign, up to 19 digits of hours and ":00".
  static constexpr std::size_t kDesignatorCapacity = 24;

  std::string_view designator() const { return {designatorBytes_, designatorLength_}; }

 private:
  friend FixedOffsetZone buildZone(std::int64_t offsetHours);
  friend std::size_t writeTimestampColumn(char* out, std::string_view value,
                                          const FixedOffsetZone& zone);

  char designatorBytes_[kDesignatorCapacity] = {'Z'};
  std::size_t designatorLength_ = 1;
};

FixedOffsetZone buildZone(std::int64_t offsetHours);

// The size of "YYYY-MM-DDThh:mm:ss".
inline constexpr std::size_t kReadDateTimeSize = 19;

// The most bytes of the datetime column of a valid read timestamp.
inline constexpr std::size_t kTimestampColumnRoom =
    kReadDateTimeSize + FixedOffsetZone::kDesignatorCapacity;

// The most bytes of the datetime column of any clock reading
// (os::LocalTime): six numbers of up to util::kMaxDecimalSize bytes and the
// five bytes between them; a sign, up to 20 digits of hours, ":" and up to
// 20 of minutes.
inline constexpr std::size_t kClockColumnRoom =
    6 * util::kMaxDecimalSize + 5 + 2 * util::kMaxDecimalSize;

class TimestampText;
[[nodiscard]] std::optional<TimestampText> convertReadTimestamp(std::string_view value,
                                                                const FixedOffsetZone& zone);
TimestampText localTimeText(const os::LocalTime& time);

// The datetime column's text: the date and time and the designator. Only
// convertReadTimestamp and localTimeText fill it, and they write digits,
// '-', ':', 'T', '+' and 'Z' only: such a text never needs quotes in a CSV
// file, which lets the row writing leave out the test.
class TimestampText {
 public:
  // Room for the column of any read timestamp and of any clock reading: both
  // are written whole, never cut.
  static constexpr std::size_t kCapacity = std::max(kTimestampColumnRoom, kClockColumnRoom);

  std::string_view view() const { return {bytes_, length_}; }

 private:
  friend std::optional<TimestampText> convertReadTimestamp(std::string_view value,
                                                           const FixedOffsetZone& zone);
  friend TimestampText localTimeText(const os::LocalTime& time);

  char bytes_[kCapacity] = {};
  std::size_t length_ = 0;
};

// Writes "YYYY-MM-DDThh:mm:ss" (kReadDateTimeSize bytes) at `out` for a valid
// read timestamp (as convertReadTimestamp reads it); false for an invalid one.
[[nodiscard]] bool writeReadDateTime(char* out, std::string_view value);

// writeReadDateTime is these two, the first that takes the value:
//
// The usual shapes only: "MM-DD-YYYY", one to three spaces, "hh:mm:ss" or
// "h:mm:ss", and an optional fraction of one to nine digits, tested 16 bytes
// at a time against the bytes each place allows; false, with nothing
// written, for any other value, valid or not.
[[nodiscard]] bool writeUsualReadDateTime(char* out, std::string_view value);
// Every shape, field by field: the plain reading, which the tests hold the
// usual one to.
[[nodiscard]] bool writeGeneralReadDateTime(char* out, std::string_view value);

// The datetime column of a valid read timestamp, written at `out` as
// convertReadTimestamp gives it; its size, or 0 for an invalid value. Up to
// kTimestampColumnRoom bytes at `out` may be written either way.
[[nodiscard]] std::size_t writeTimestampColumn(char* out, std::string_view value,
                                               const FixedOffsetZone& zone);

// convertReadTimestamp reads "MM-DD-YYYY hh:mm:ss[.fraction]" in the job's
// zone and writes it as "YYYY-MM-DDThh:mm:ss" and the zone designator; none
// for an invalid value.
//
// localTimeText gives a clock reading in the same form, with the clock's own
// offset: what a row carries in place of an invalid read timestamp.

}  // namespace convert
