#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "convert/slacked_line.h"

namespace bench {

// A DAT file image of about `bytes` bytes, the same for the same size: a header
// line, meter-read records of 12 to 16 fields and 110 to 160 bytes (read
// timestamp in field 6 with one- and two-digit hours, now and then several
// spaces before the hour or a fraction; serial number in field 9, now and then
// with a comma or a double quote; read value in field 12; spaces around some
// fields), about 8 % other record types and a trailer, CR LF line ends.
std::string sampleDatImage(std::size_t bytes);

// The lines of an image, without their CR LF.
std::vector<std::string_view> linesOf(std::string_view image);

// The same of an image kept with slack around it (a test_support::SlackedCopy):
// each line is a part of it, with its slack, so its records can be taken in
// place.
std::vector<convert::SlackedLine> linesOf(convert::SlackedLine image);

}  // namespace bench
