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
  if (auto outcome = buffer_.writeText(kLineEnd); outcome.failure) return outcome.failure;
  return std::nullopt;
}

std::optional<util::Error> CsvEncoder::writeValue(std::string_view value) {
  if (needsQuotes(value)) return writeQuoted(value);
  if (auto outcome = buffer_.writeText(value); outcome.failure) return outcome.failure;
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
