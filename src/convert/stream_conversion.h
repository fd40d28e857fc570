#pragma once

#include <optional>
#include <string_view>

#include "convert/output_buffer.h"
#include "convert/read_timestamp.h"
#include "os/byte_stream.h"
#include "os/clock.h"
#include "run/diagnostics.h"
#include "util/error.h"

namespace convert {

// Why a conversion stopped before the end of its DAT file: reading the DAT
// file or writing the CSV file failed, and how. The caller, which knows the
// step of each, words the line.
struct ConversionFailure {
  enum class Side { reading, writing };
  Side side;
  util::Error error;
};

using Clock = os::LocalTime (*)();

// Converts DAT bytes into CSV lines: the header, one row per meter-read record
// with its read timestamp in the zone, and a flush of the buffer at the end.
// An invalid read timestamp gets a notice, the clock's current time and one
// raise of the tally, and its row is written all the same.
//
// Stops at the first row the buffer fails to take (later records are not
// converted), and at the end of reading, with the reading failure if reading
// failed. A failure of the final flush is not returned: it stays kept in the
// buffer for the caller. `datPath` names the file in the failures of its lines.
[[nodiscard]] std::optional<ConversionFailure> convertStream(
    os::ByteSource& dat, std::string_view datPath, OutputBuffer& csv, const FixedOffsetZone& zone,
    const run::Diagnostics& diagnostics, Clock now);

}  // namespace convert
