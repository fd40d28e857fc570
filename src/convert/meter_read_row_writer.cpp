#include "convert/meter_read_row_writer.h"

#include <array>
#include <cstring>
#include <string_view>

#include "convert/csv_layout.h"
#include "convert/csv_quoting.h"
#include "util/short_copy.h"

namespace convert {

// Not defined, nor constexpr: a call to it in joinRowPieces, which runs when
// the program is compiled, stops the compilation.
void pieceLongerThanItsSlot();

namespace {

// The fixed text of a row around its three values: before the serial number,
// between it and the datetime, between that and the read value, and after it
// with the line end. Each piece sits at the start of a slot of 16 bytes, so
// that a row moves it in one fixed-size copy. Joined when compiled, from the
// layout.
constexpr std::size_t kSlotSize = 16;

struct RowPieces {
  std::array<std::array<char, kSlotSize>, kRecordColumns.size() + 1> slots{};
  std::array<std::size_t, kRecordColumns.size() + 1> sizes{};
  std::size_t total = 0;
};

consteval RowPieces joinRowPieces() {
  RowPieces pieces;
  std::size_t piece = 0;
  auto append = [&](std::string_view text) {
    for (char byte : text) {
      if (pieces.sizes[piece] == kSlotSize) pieceLongerThanItsSlot();
      pieces.slots[piece][pieces.sizes[piece]++] = byte;
      ++pieces.total;
    }
  };
  for (std::size_t column = 0; column < kMeterReadRowTemplate.size(); ++column) {
    if (column > 0) append(std::string_view(&kCsvSeparator, 1));
    if (piece < kRecordColumns.size() && column == kRecordColumns[piece]) {
      ++piece;
    } else {
      append(kMeterReadRowTemplate[column]);
    }
  }
  append("\r\n");
  return pieces;
}

constexpr RowPieces kRowPieces = joinRowPieces();

}  // namespace

MeterReadRowWriter::Outcome MeterReadRowWriter::writeUsual(const MeterReadFields& fields) {
  const std::string_view serial = fields.meterSerialNumber.text();
  const std::string_view value = fields.readValue.text();
  if (needsQuotesWithSlack(fields.meterSerialNumber) || needsQuotesWithSlack(fields.readValue)) {
    return Outcome::notUsual;
  }
  // Room for the longest datetime column and for the last slot's whole size;
  // only the row's own bytes are taken.
  const std::size_t room =
      kRowPieces.total + serial.size() + value.size() + kTimestampColumnRoom + kSlotSize;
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
    std::memcpy(out, kRowPieces.slots[index].data(), kSlotSize);
    out += kRowPieces.sizes[index];
  };
  // A value of up to 16 bytes is moved as 16, read from its field's slack;
  // what lies past it is overwritten by what follows, as for a piece.
  auto text = [&](Slacked<0, kSlotSize> slacked) {
    const std::string_view bytes = slacked.text();
    if (bytes.size() <= kSlotSize) {
      std::memcpy(out, bytes.data(), kSlotSize);
    } else {
      util::copyShort(out, bytes.data(), bytes.size());
    }
    out += bytes.size();
  };
  // The values in the order of their columns.
  static_assert(kRecordColumns ==
                std::array<std::size_t, 3>{kSerialNumberColumn, kDatetimeColumn, kReadValueColumn});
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
