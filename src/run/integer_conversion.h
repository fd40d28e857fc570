#pragma once

#include <cstdint>
#include <string_view>

#include "util/error.h"

namespace run {

// Converts an option value into a signed 64-bit integer. One leading "+" or
// "-" is the sign; "0x" or "0X" followed by digits is base 16, another leading
// "0" base 8, anything else base 10. The characters are read from left to
// right and the first fault decides: a character that is no digit of the base
// gives "invalid syntax", a magnitude beyond 2^64 - 1 "value out of range".
// A result outside -2^63 .. 2^63 - 1 is out of range as well. The error text
// reads like: int64: parsing "1.5": invalid syntax
util::Result<std::int64_t> convertInteger(std::string_view text);

}  // namespace run
