#include "convert/meter_read_row_writer.h"

#include <array>
#include <cstring>
#include <string_view>
#include <utility>

#include "convert/csv_layout.h"
#include "convert/csv_quoting.h"
#include "util/short_copy.h"

namespace convert {

// Not defined, nor constexpr: a call to it in joinRowPieces, which runs when
// the program is compiled, stops the compilation.
void pieceLongerThanItsSlot();

namespace {

// The fixed text of a row around its record values (kRecordColumns): before
// the first, between each two, and after the last with the line end. Each
// piece sits at the start of a slot of 16 bytes, so that a row moves it in
// one fixed-size copy. Joined when compiled, from the layout.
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

// The value of record column `Index` (of kRecordColumns), and whether it is
// the read timestamp, which is written converted.
template <std::size_t Index>
constexpr SlackedField MeterReadFields::*kValueOf = kCsvColumns[kRecordColumns[Index]].recordValue;
template <std::size_t Index>
constexpr bool kIsTimestamp = kValueOf<Index> == &MeterReadFields::readTimestamp;

// The columns are written one by one through these templates, each pinned
// inline: the row must stay one straight run of fixed-size moves in the
// conversion loop, as it was when it was spelled out by hand.
constexpr auto kEachRecordColumn = std::make_index_sequence<kRecordColumns.size()>();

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

// Whether a value the row writes as it is needs quotes.
template <std::size_t... Index>
[[gnu::always_inline]] inline bool anyNeedsQuotes(const MeterReadFields& fields,
                                                  std::index_sequence<Index...>) {
  return ((!kIsTimestamp<Index> && needsQuotesWithSlack(fields.*kValueOf<Index>)) || ...);
}

// The most bytes the row may write: its pieces, its values, the longest
// datetime column and the last slot's whole size.
template <std::size_t... Index>
[[gnu::always_inline]] inline std::size_t rowRoom(const MeterReadFields& fields,
                                                  std::index_sequence<Index...>) {
  return kRowPieces.total + kSlotSize +
         ((kIsTimestamp<Index> ? kTimestampColumnRoom : (fields.*kValueOf<Index>).text().size()) +
          ...);
}

// The value of record column `Index` and the piece after it; none when it
// is a read timestamp that is not valid.
template <std::size_t Index>
[[gnu::always_inline]] inline char* putColumn(char* out, const MeterReadFields& fields,
                                              const FixedOffsetZone& zone) {
  if constexpr (kIsTimestamp<Index>) {
    const std::size_t size = writeTimestampColumn(out, (fields.*kValueOf<Index>).text(), zone);
    if (size == 0) return nullptr;
    out += size;
  } else {
    out = putText(out, fields.*kValueOf<Index>);
  }
  return putPiece(out, Index + 1);
}

// The row at `out`, in the order of its columns: the end of what it wrote,
// or none for an invalid read timestamp.
template <std::size_t... Index>
[[gnu::always_inline]] inline char* putRow(char* out, const MeterReadFields& fields,
                                           const FixedOffsetZone& zone,
                                           std::index_sequence<Index...>) {
  out = putPiece(out, 0);
  static_cast<void>((((out = putColumn<Index>(out, fields, zone)) != nullptr) && ...));
  return out;
}

}  // namespace

MeterReadRowWriter::Outcome MeterReadRowWriter::writeUsual(const MeterReadFields& fields) {
  if (anyNeedsQuotes(fields, kEachRecordColumn)) return Outcome::notUsual;
  const std::size_t room = rowRoom(fields, kEachRecordColumn);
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
  const char* const end = putRow(start, fields, zone_, kEachRecordColumn);
  if (end == nullptr) return Outcome::notUsual;
  const auto size = static_cast<std::size_t>(end - start);
  if (inPlace) {
    buffer_.commit(size);
    return Outcome::written;
  }
  return buffer_.writeText({scratch, size}) ? Outcome::failed : Outcome::written;
}

}  // namespace convert
