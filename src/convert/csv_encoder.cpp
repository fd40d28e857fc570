#include "convert/csv_encoder.h"

#include "convert/csv_quoting.h"
#include "os/utf8.h"

namespace convert {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

std::optional<util::Error> CsvEncoder::writeRecord(std::span<const std::string_view> values) {
  bool first = true;
  for (std::string_view value : values) {
    if (!first) {
      if (auto failure = buffer_.writeByte(kCsvSeparator)) return failure;
    }
    first = false;
    if (auto failure = writeValue(value)) return failure;
  }
  return buffer_.writeText(kLineEnd);
}

std::optional<util::Error> CsvEncoder::writeValue(std::string_view value) {
  if (needsQuotes(value)) return writeQuoted(value);
  return buffer_.writeText(value);
}

std::optional<util::Error> CsvEncoder::writeQuoted(std::string_view value) {
  if (auto failure = buffer_.writeByte('"')) return failure;
  while (!value.empty()) {
    const os::Utf8Character character = os::decodeUtf8(value);
    value.remove_prefix(character.length);
    switch (character.codePoint) {
      case '"':
        if (auto failure = buffer_.writeText("\"\"")) return failure;
        break;
      case '\r':
        break;
      case '\n':
        if (auto failure = buffer_.writeText(kLineEnd)) return failure;
        break;
      default:
        if (auto failure = buffer_.writeCharacter(character.codePoint)) return failure;
    }
  }
  return buffer_.writeByte('"');
}

}  // namespace convert
