#include "convert/csv_encoder.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "convert/csv_quoting.h"
#include "os/utf8.h"
#include "util/short_copy.h"

namespace convert {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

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
    if (i > 0) *out++ = kCsvSeparator;
    util::copyShort(out, values[i].data(), values[i].size());
    out += values[i].size();
  }
  util::copyShort(out, kLineEnd.data(), kLineEnd.size());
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
    if (column > 0) piece += kCsvSeparator;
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
      util::copyShort(out, pieces[i].data(), pieces[i].size());
      out += pieces[i].size();
      util::copyShort(out, varying[i].data(), varying[i].size());
      out += varying[i].size();
    }
    util::copyShort(out, pieces.back().data(), pieces.back().size());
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
    util::copyShort(out, varying[i].data(), varying[i].size());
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
      if (auto failure = buffer_.writeByte(kCsvSeparator)) return failure;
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
