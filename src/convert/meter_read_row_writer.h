#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "convert/csv_encoder.h"
#include "convert/meter_record.h"
#include "convert/output_buffer.h"
#include "convert/read_timestamp.h"

namespace convert {

// Writes the row of a usual meter-read record straight into the output
// buffer: its read timestamp is valid and is converted in place, its serial
// number and read value need no quotes, and the whole row fits in the
// buffer's free room. Such rows are nearly all rows; this saves them the
// timestamp's own text and a second copy of it.
//
// Any other record is left to the general way (convertReadTimestamp and the
// encoder), which writes the same bytes: the writer then writes nothing.
class MeterReadRowWriter {
 public:
  // `row` is the meter-read row's template: its varying columns are the
  // serial number, the datetime and the read value, in that order, and its
  // pieces fit in slots.
  MeterReadRowWriter(OutputBuffer& buffer, const RecordTemplate& row, const FixedOffsetZone& zone);

  // True when the row was written; false, with nothing written, for a record
  // that is not usual.
  [[nodiscard]] bool writeUsual(const MeterReadFields& fields);

 private:
  OutputBuffer& buffer_;
  const FixedOffsetZone& zone_;
  const char* slots_;
  std::array<std::uint8_t, 4> pieceSizes_{};
  std::size_t piecesSize_;
};

}  // namespace convert
