#include "convert/meter_read_row_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "convert/csv_layout.h"
#include "convert/csv_quoting.h"
#include "util/short_copy.h"

namespace convert {

namespace {

// The fixed text of a row around its record values (kRecordColumnFields): before
// the first, between each two, and after the last with the line end. Each
// piece sits at the start of a slot of 16 bytes, so that a row moves it in
// one fixed-size copy. Joined when compiled, from the layout.
constexpr std::size_t kSlotSize = 16;
constexpr std::size_t kPieceCount = kRecordColumnFields.size() + 1;

struct RowPieces {
  std::array<std::array<char, kSlotSize>, kPieceCount> slots{};
  // A piece's bytes past its slot are counted here, not kept.
  std::array<std::size_t, kPieceCount> sizes{};
  std::size_t total = 0;
};

constexpr RowPieces joinRowPieces() {
  RowPieces pieces;
  std::size_t piece = 0;
  auto append = [&](std::string_view text) {
    for (char byte : text) {
      if (pieces.sizes[piece] < kSlotSize) pieces.slots[piece][pieces.sizes[piece]] = byte;
      ++pieces.sizes[piece];
    }
    pieces.total += text.size();
  };
  for (std::size_t column = 0; column < kCsvColumns.size(); ++column) {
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
// Every fixed piece of a row fits its slot.
static_assert(std::ranges::all_of(kRowPieces.sizes,
                                  [](std::size_t size) { return size <= kSlotSize; }));

// Each piece is moved as its whole slot; what lies past the piece is
// overwritten by what follows it, or left past the row.
[[gnu::always_inline]] inline char* putPiece(char* out, std::size_t index) {
  std::memcpy(out, kRowPieces.slots[index].data(), kSlotSize);
  return out + kRowPieces.sizes[index];
}

// A value of up to 16 bytes is moved as 16, read from its field's slack;
// what lies past it is overwritten by what follows, as for a piece.
[[gnu::always_inline]] inline char* putText(char* out, Slacked<0, kSlotSize> slacked) {
  const std::string_view bytes = slacked.text();
  if (bytes.size() <= kSlotSize) {
    std::memcpy(out, bytes.data(), kSlotSize);
  } else {
    util::copyShort(out, bytes.data(), bytes.size());
  }
  return out + bytes.size();
}

// The read timestamp is written converted; every other value as it is.
constexpr bool isTimestamp(SlackedField MeterReadFields::*value) {
  return value == &MeterReadFields::readTimestamp;
}

// Whether a value the row writes as it is needs quotes.
template <class Lanes>
[[gnu::always_inline]] inline bool anyNeedsQuotes(const MeterReadFields& fields) {
#pragma GCC unroll 16
  for (SlackedField MeterReadFields::*value : kRecordColumnFields) {
    if (!isTimestamp(value) && needsQuotesWithSlack<Lanes>(fields.*value)) return true;
  }
  return false;
}

// The most bytes the row may write: its pieces, its values, the longest
// datetime column and the last slot's whole size.
[[gnu::always_inline]] inline std::size_t rowRoom(const MeterReadFields& fields) {
  std::size_t room = kRowPieces.total + kSlotSize;
#pragma GCC unroll 16
  for (SlackedField MeterReadFields::*value : kRecordColumnFields) {
    room += isTimestamp(value) ? kTimestampColumnRoom : (fields.*value).text().size();
  }
  return room;
}

// The row at `out`, each value followed by its piece: the end of what it
// wrote, or none for an invalid read timestamp.
[[gnu::always_inline]] inline char* putRow(char* out, const MeterReadFields& fields,
                                           const FixedOffsetZone& zone) {
  out = putPiece(out, 0);
#pragma GCC unroll 16
  for (std::size_t index = 0; index < kRecordColumnFields.size(); ++index) {
    const SlackedField& value = fields.*kRecordColumnFields[index];
    if (isTimestamp(kRecordColumnFields[index])) {
      const std::size_t size = writeTimestampColumn(out, value.text(), zone);
      if (size == 0) return nullptr;
      out += size;
    } else {
      out = putText(out, value);
    }
    out = putPiece(out, index + 1);
  }
  return out;
}

}  // namespace

template <class Lanes>
MeterReadRowWriter::Outcome MeterReadRowWriter::writeUsual(const MeterReadFields& fields) {
  if (anyNeedsQuotes<Lanes>(fields)) return Outcome::notUsual;
  // The buffer and the zone taken once: after the row's bytes are stored,
  // the members would be loaded again (a store through a char pointer may
  // change any object).
  OutputBuffer& buffer = buffer_;
  const FixedOffsetZone& zone = zone_;
  const std::size_t room = rowRoom(fields);
  // A row the buffer's free room cannot hold is made here first and then
  // handed to the buffer, which fills itself up and flushes as it would for
  // the row's pieces one by one.
  char scratch[kScratchSize];
  char* start = buffer.reserve(room);
  const bool inPlace = start != nullptr;
  if (!inPlace) {
    if (room > kScratchSize) return Outcome::notUsual;
    start = scratch;
  }
  const char* const end = putRow(start, fields, zone);
  if (end == nullptr) return Outcome::notUsual;
  if (inPlace) {
    buffer.commitUpTo(end);
    return Outcome::written;
  }
  const auto size = static_cast<std::size_t>(end - start);
  return buffer.writeText({scratch, size}) ? Outcome::failed : Outcome::written;
}

namespace {

// writeUsual made for each lane set of the build, for the conversion loop
// made for it: the addresses, kept in the program, make each.
template <class... Lanes>
struct EachLaneSet {
  static constexpr std::array kWriteUsual{&MeterReadRowWriter::writeUsual<Lanes>...};
};
[[gnu::used]] constexpr auto kWriteUsualOfEachLaneSet =
    util::BuiltLaneTypes<EachLaneSet>::kWriteUsual;

}  // namespace

}  // namespace convert
