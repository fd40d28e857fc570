#include "convert/csv_encoder.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "convert/short_copy.h"
#include "os/utf8.h"

namespace convert {

namespace {

constexpr char kSeparator = ',';
constexpr std::string_view kLineEnd = "\r\n";

bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

template <typename Word>
Word load(const char* bytes) {
  Word word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// A word with `byte` in every byte lane.
template <typename Word>
constexpr Word lanes(unsigned char byte) {
  return static_cast<Word>(~Word{0} / 0xFF * byte);
}

// Nonzero exactly when some lane of the word is zero.
template <typename Word>
Word zeroLanes(Word word) {
  return (word - lanes<Word>(0x01)) & ~word & lanes<Word>(0x80);
}

// Nonzero exactly when some lane of the word is below `limit` (at most 0x80).
template <typename Word>
Word lanesBelow(Word word, unsigned char limit) {
  return (word - lanes<Word>(limit)) & ~word & lanes<Word>(0x80);
}

// Whether any byte of the word is a separator, a double quote, a CR or an LF.
// All four are below the hyphen, and most words of a value have no byte that
// low, so one test settles them; only the others are tested byte value by
// byte value.
template <typename Word>
bool forcesQuotes(Word word) {
  static_assert(kSeparator < '-' && '"' < '-' && '\r' < '-' && '\n' < '-');
  if (lanesBelow<Word>(word, '-') == 0) return false;
  return (zeroLanes<Word>(word ^ lanes<Word>(kSeparator)) |
          zeroLanes<Word>(word ^ lanes<Word>('"')) | zeroLanes<Word>(word ^ lanes<Word>('\r')) |
          zeroLanes<Word>(word ^ lanes<Word>('\n'))) != 0;
}

// Tests eight bytes at a time; a value's last bytes are tested in a word that
// may overlap bytes already tested.
bool holdsQuoteForcingByte(std::string_view value) {
  const char* bytes = value.data();
  const std::size_t size = value.size();
  if (size >= 8) {
    std::size_t at = 0;
    for (; at + 8 <= size; at += 8) {
      if (forcesQuotes(load<std::uint64_t>(bytes + at))) return true;
    }
    return at < size && forcesQuotes(load<std::uint64_t>(bytes + size - 8));
  }
  if (size >= 4) {
    return forcesQuotes(load<std::uint32_t>(bytes)) ||
           forcesQuotes(load<std::uint32_t>(bytes + size - 4));
  }
  for (char byte : value) {
    if (byte == kSeparator || byte == '"' || byte == '\r' || byte == '\n') return true;
  }
  return false;
}

bool beginsWithWhiteSpace(std::string_view value) {
  const auto lead = static_cast<unsigned char>(value.front());
  // Printable ASCII, the usual first byte, is settled without decoding.
  if (lead > 0x20 && lead < 0x80) return false;
  return isWhiteSpace(os::decodeUtf8(value).codePoint);
}

bool testQuotes(std::string_view value) {
  if (value.empty()) return false;
  if (value == "\\.") return true;
  if (beginsWithWhiteSpace(value)) return true;
  return holdsQuoteForcingByte(value);
}

// Whether every byte of the word below the hyphen is a space: a space is
// the one such byte that forces no quotes inside a value. The lanes found
// below the hyphen may include a false one (after a borrow), which only
// sends the value to the full test; the space lanes are exact.
template <typename Word>
bool onlySpacesBelowHyphen(Word word) {
  const Word below = lanesBelow<Word>(word, '-');
  if (below == 0) return true;
  const Word x = word ^ lanes<Word>(' ');
  const Word low7 = lanes<Word>(0x7F);
  const Word spaces = static_cast<Word>(~(((x & low7) + low7) | x | low7));
  return (below & ~spaces) == 0;
}

// The usual serial number or read value, 4 to 16 bytes that begin with
// printable ASCII and hold no byte below the hyphen but spaces, is settled
// by two overlapping words: it cannot be "\\.", begin with white space or
// hold a byte that forces quotes. Any other value gets the full test.
inline bool needsQuotes(std::string_view value) {
  const std::size_t size = value.size();
  const auto lead = static_cast<unsigned char>(size > 0 ? value.front() : 0);
  if (size >= 4 && size <= 16 && lead > 0x20 && lead < 0x80) {
    if (size >= 8) {
      if (onlySpacesBelowHyphen(load<std::uint64_t>(value.data())) &&
          onlySpacesBelowHyphen(load<std::uint64_t>(value.data() + size - 8))) {
        return false;
      }
    } else if (onlySpacesBelowHyphen(load<std::uint32_t>(value.data())) &&
               onlySpacesBelowHyphen(load<std::uint32_t>(value.data() + size - 4))) {
      return false;
    }
  }
  return testQuotes(value);
}

}  // namespace

std::optional<util::Error> CsvEncoder::writeRecord(std::span<const std::string_view> values) {
  // When no value needs quotes and the line fits in the buffer as it is, it
  // is stored in one go, with one test for room and none for failures.
  std::size_t size = values.empty() ? kLineEnd.size() : values.size() - 1 + kLineEnd.size();
  for (std::string_view value : values) {
    if (needsQuotes(value)) return writeRecordByValue(values);
    size += value.size();
  }
  char* out = buffer_.reserve(size);
  if (out == nullptr) return writeRecordByValue(values);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) *out++ = kSeparator;
    copyShort(out, values[i].data(), values[i].size());
    out += values[i].size();
  }
  copyShort(out, kLineEnd.data(), kLineEnd.size());
  buffer_.commit(size);
  return std::nullopt;
}

RecordTemplate::RecordTemplate(std::span<const std::string_view> record,
                               std::span<const std::size_t> varying,
                               std::span<const std::size_t> neverQuoted) {
  assert(varying.size() <= 64);
  std::string piece;
  auto nextVarying = varying.begin();
  for (std::size_t column = 0; column < record.size(); ++column) {
    if (column > 0) piece += kSeparator;
    if (nextVarying != varying.end() && *nextVarying == column) {
      if (std::find(neverQuoted.begin(), neverQuoted.end(), column) == neverQuoted.end()) {
        testedVarying_ |= std::uint64_t{1} << (nextVarying - varying.begin());
      }
      ++nextVarying;
      pieces_.push_back(std::move(piece));
      piece.clear();
      continue;
    }
    assert(!needsQuotes(record[column]));
    piece += record[column];
  }
  piece += kLineEnd;
  pieces_.push_back(std::move(piece));
  for (const std::string& text : pieces_) piecesSize_ += text.size();
  if (std::all_of(pieces_.begin(), pieces_.end(),
                  [](const std::string& text) { return text.size() <= kSlotSize; })) {
    for (const std::string& text : pieces_) {
      slots_ += text;
      slots_.resize(slots_.size() + kSlotSize - text.size(), '\0');
    }
  }
}

std::optional<util::Error> CsvEncoder::writeRecord(const RecordTemplate& record,
                                                   std::span<const std::string_view> varying) {
  const std::vector<std::string>& pieces = record.pieces_;
  // When no varying value needs quotes and the line fits in the buffer as it
  // is, the pieces and values are stored in one go.
  std::size_t size = record.piecesSize_;
  for (std::size_t i = 0; i < varying.size(); ++i) {
    if ((record.testedVarying_ >> i & 1) != 0 && needsQuotes(varying[i])) {
      return writeRecordByValue(record, varying);
    }
    size += varying[i].size();
  }
  if (record.slots_.empty()) {
    char* out = buffer_.reserve(size);
    if (out == nullptr) return writeRecordByValue(record, varying);
    for (std::size_t i = 0; i < varying.size(); ++i) {
      copyShort(out, pieces[i].data(), pieces[i].size());
      out += pieces[i].size();
      copyShort(out, varying[i].data(), varying[i].size());
      out += varying[i].size();
    }
    copyShort(out, pieces.back().data(), pieces.back().size());
    buffer_.commit(size);
    return std::nullopt;
  }
  // Every piece is moved as its whole slot; the bytes past the piece land in
  // the free space that the next value or piece then overwrites, or past the
  // line, where they are never committed.
  char* out = buffer_.reserve(size + RecordTemplate::kSlotSize);
  if (out == nullptr) return writeRecordByValue(record, varying);
  const char* slot = record.slots_.data();
  for (std::size_t i = 0; i < varying.size(); ++i, slot += RecordTemplate::kSlotSize) {
    std::memcpy(out, slot, RecordTemplate::kSlotSize);
    out += pieces[i].size();
    copyShort(out, varying[i].data(), varying[i].size());
    out += varying[i].size();
  }
  std::memcpy(out, slot, RecordTemplate::kSlotSize);
  buffer_.commit(size);
  return std::nullopt;
}

std::optional<util::Error> CsvEncoder::writeRecordByValue(
    const RecordTemplate& record, std::span<const std::string_view> varying) {
  const std::vector<std::string>& pieces = record.pieces_;
  for (std::size_t i = 0; i < varying.size(); ++i) {
    if (auto outcome = buffer_.writeText(pieces[i]); outcome.failure) return outcome.failure;
    if (auto failure = writeValue(varying[i])) return failure;
  }
  if (auto outcome = buffer_.writeText(pieces.back()); outcome.failure) return outcome.failure;
  return std::nullopt;
}

std::optional<util::Error> CsvEncoder::writeValue(std::string_view value) {
  if (needsQuotes(value)) return writeQuoted(value);
  if (auto outcome = buffer_.writeText(value); outcome.failure) return outcome.failure;
  return std::nullopt;
}

std::optional<util::Error> CsvEncoder::writeRecordByValue(
    std::span<const std::string_view> values) {
  bool first = true;
  for (std::string_view value : values) {
    if (!first) {
      if (auto failure = buffer_.writeByte(kSeparator)) return failure;
    }
    first = false;
    if (auto failure = writeValue(value)) return failure;
  }
  if (auto outcome = buffer_.writeText(kLineEnd); outcome.failure) return outcome.failure;
  return std::nullopt;
}

std::optional<util::Error> CsvEncoder::writeQuoted(std::string_view value) {
  if (auto failure = buffer_.writeByte('"')) return failure;
  while (!value.empty()) {
    const os::Utf8Character character = os::decodeUtf8(value);
    value.remove_prefix(character.length);
    switch (character.codePoint) {
      case '"':
        if (auto outcome = buffer_.writeText("\"\""); outcome.failure) return outcome.failure;
        break;
      case '\r':
        break;
      case '\n':
        if (auto outcome = buffer_.writeText(kLineEnd); outcome.failure) return outcome.failure;
        break;
      default:
        if (auto outcome = buffer_.writeCharacter(character.codePoint); outcome.failure) {
          return outcome.failure;
        }
    }
  }
  return buffer_.writeByte('"');
}

}  // namespace convert
