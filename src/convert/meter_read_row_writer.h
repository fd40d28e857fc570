#pragma once

#include <cstddef>

#include "convert/meter_record.h"
#include "convert/output_buffer.h"
#include "convert/read_timestamp.h"
#include "util/lanes.h"

namespace convert {

// Writes the row of a usual meter-read record straight into the output
// buffer: its read timestamp is valid and is converted in place, and its
// serial number and read value need no quotes. Such rows are nearly all
// rows; this saves them the timestamp's own text and a second copy of it.
//
// Any other record is left to the general way (convertReadTimestamp and the
// encoder), which writes the same bytes: the writer then writes nothing. The
// file gets the same bytes in the same pieces either way.
class MeterReadRowWriter {
 public:
  MeterReadRowWriter(OutputBuffer& buffer, const FixedOffsetZone& zone)
      : buffer_(buffer), zone_(zone) {}

  enum class Outcome {
    written,
    notUsual,  // nothing written: the general way is to write the row
    failed,    // the buffer failed: its kept failure says why
  };
  // `fields` as takeMeterReadFields gives them: the bytes after each field
  // are read as far as its slack. The quote tests take the lane set `Lanes`
  // of util/lanes.h (the conversion loop's own); made for each lane set of
  // the build.
  template <class Lanes = util::BaselineLanes>
  [[nodiscard]] Outcome writeUsual(const MeterReadFields& fields);

 private:
  // The longest row made outside the buffer.
  static constexpr std::size_t kScratchSize = 256;

  OutputBuffer& buffer_;
  const FixedOffsetZone& zone_;
};

}  // namespace convert
