#include "convert/meter_read_row_writer.h"

#include <cassert>
#include <cstring>

#include "convert/csv_quoting.h"
#include "util/short_copy.h"

namespace convert {

MeterReadRowWriter::MeterReadRowWriter(OutputBuffer& buffer, const RecordTemplate& row,
                                       const FixedOffsetZone& zone)
    : buffer_(buffer), zone_(zone), slots_(row.slots_.data()), piecesSize_(row.piecesSize_) {
  assert(row.pieces_.size() == pieceSizes_.size() && !row.slots_.empty());
  for (std::size_t i = 0; i < pieceSizes_.size(); ++i) {
    pieceSizes_[i] = static_cast<std::uint8_t>(row.pieces_[i].size());
  }
}

MeterReadRowWriter::Outcome MeterReadRowWriter::writeUsual(const MeterReadFields& fields) {
  const std::string_view serial = fields.meterSerialNumber.text();
  const std::string_view value = fields.readValue.text();
  if (needsQuotesWithSlack(fields.meterSerialNumber) || needsQuotesWithSlack(fields.readValue)) {
    return Outcome::notUsual;
  }
  // Room for the longest datetime column and for the last slot's whole size;
  // only the row's own bytes are taken.
  const std::size_t room =
      piecesSize_ + serial.size() + value.size() + kTimestampColumnRoom + RecordTemplate::kSlotSize;
  // A row the buffer's free room cannot hold is made here first and then
  // handed to the buffer, which fills itself up and flushes as it would for
  // the row's pieces one by one.
  char scratch[kScratchSize];
  char* start = buffer_.reserve(room);
  const bool inPlace = start != nullptr;
  if (!inPlace) {
    if (room > kScratchSize) return Outcome::notUsual;
    start = scratch;
  }

  // Each piece is moved as its whole slot; what lies past the piece is
  // overwritten by what follows it, or left past the row.
  char* out = start;
  auto piece = [&](std::size_t index) {
    std::memcpy(out, slots_ + index * RecordTemplate::kSlotSize, RecordTemplate::kSlotSize);
    out += pieceSizes_[index];
  };
  // A value of up to 16 bytes is moved as 16, read from its field's slack;
  // what lies past it is overwritten by what follows, as for a piece.
  auto text = [&](Slacked<0, RecordTemplate::kSlotSize> slacked) {
    const std::string_view bytes = slacked.text();
    if (bytes.size() <= RecordTemplate::kSlotSize) {
      std::memcpy(out, bytes.data(), RecordTemplate::kSlotSize);
    } else {
      util::copyShort(out, bytes.data(), bytes.size());
    }
    out += bytes.size();
  };
  piece(0);
  text(fields.meterSerialNumber);
  piece(1);
  const std::size_t datetimeSize = writeTimestampColumn(out, fields.readTimestamp.text(), zone_);
  if (datetimeSize == 0) return Outcome::notUsual;
  out += datetimeSize;
  piece(2);
  text(fields.readValue);
  piece(3);
  const auto size = static_cast<std::size_t>(out - start);
  if (inPlace) {
    buffer_.commit(size);
    return Outcome::written;
  }
  return buffer_.writeText({scratch, size}).failure ? Outcome::failed : Outcome::written;
}

}  // namespace convert
