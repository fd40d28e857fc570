#include "convert/csv_encoder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "os/utf8.h"

namespace convert {

namespace {

constexpr char separator = ',';
constexpr std::string_view lineEnd = "\r\n";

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

// Whether any byte of the word is a separator, a double quote, a CR or an LF.
template <typename Word>
bool forcesQuotes(Word word) {
  return (zeroLanes<Word>(word ^ lanes<Word>(separator)) |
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
    if (byte == separator || byte == '"' || byte == '\r' || byte == '\n') return true;
  }
  return false;
}

bool beginsWithWhiteSpace(std::string_view value) {
  const auto lead = static_cast<unsigned char>(value.front());
  // Printable ASCII, the usual first byte, is settled without decoding.
  if (lead > 0x20 && lead < 0x80) return false;
  return isWhiteSpace(os::decodeUtf8(value).codePoint);
}

bool needsQuotes(std::string_view value) {
  if (value.empty()) return false;
  if (value == "\\.") return true;
  if (beginsWithWhiteSpace(value)) return true;
  return holdsQuoteForcingByte(value);
}

// Whether the value's start alone may call for quotes: "\\." or a first
// byte that is white space or not ASCII. Most values start with a printable
// ASCII byte, so this is settled by one test.
bool startMayNeedQuotes(std::string_view value) {
  if (value.empty()) return false;
  const auto lead = static_cast<unsigned char>(value.front());
  return lead <= 0x20 || lead >= 0x80 || value == "\\.";
}

// The high bit of every byte of the word that equals `byte`, and no other bit:
// no borrow runs from one byte into the next, so the bits can be counted.
std::uint64_t bytesEqualTo(std::uint64_t word, char byte) {
  constexpr std::uint64_t low7 = lanes<std::uint64_t>(0x7F);
  const std::uint64_t x = word ^ lanes<std::uint64_t>(static_cast<unsigned char>(byte));
  return ~(((x & low7) + low7) | x | low7);
}

// Whether values joined by separators into these bytes held no double quote,
// CR or LF, and no separator of their own: the line then has exactly the
// separators put between the values.
bool joinedValuesArePlain(const char* line, std::size_t size, std::size_t separators) {
  std::size_t found = 0;
  std::size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    const auto word = load<std::uint64_t>(line + at);
    if ((bytesEqualTo(word, '"') | bytesEqualTo(word, '\r') | bytesEqualTo(word, '\n')) != 0) {
      return false;
    }
    // Each separator is one high bit; moved down to a 1 in its byte, the
    // multiplication sums the bytes into the top one (at most 8).
    found += static_cast<std::size_t>(
        ((bytesEqualTo(word, separator) >> 7) * lanes<std::uint64_t>(1)) >> 56);
  }
  for (; at < size; ++at) {
    const char byte = line[at];
    if (byte == '"' || byte == '\r' || byte == '\n') return false;
    if (byte == separator) ++found;
  }
  return found == separators;
}

}  // namespace

std::optional<os::Error> CsvEncoder::writeRecord(std::span<const std::string_view> values) {
  // Most records need no quotes and fit in the buffer as it is: they are
  // joined straight into it, tested as one line, and kept only if no value
  // needs quotes; otherwise the bytes left there are written over.
  const std::size_t separators = values.empty() ? 0 : values.size() - 1;
  std::size_t size = separators + lineEnd.size();
  for (std::string_view value : values) {
    if (startMayNeedQuotes(value)) return writeRecordByValue(values);
    size += value.size();
  }
  char* const line = buffer_.reserve(size);
  if (line == nullptr) return writeRecordByValue(values);
  char* out = line;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) *out++ = separator;
    OutputBuffer::copyBytes(out, values[i].data(), values[i].size());
    out += values[i].size();
  }
  if (!joinedValuesArePlain(line, size - lineEnd.size(), separators)) {
    return writeRecordByValue(values);
  }
  OutputBuffer::copyBytes(out, lineEnd.data(), lineEnd.size());
  buffer_.commit(size);
  return std::nullopt;
}

std::optional<os::Error> CsvEncoder::writeRecordByValue(std::span<const std::string_view> values) {
  bool first = true;
  for (std::string_view value : values) {
    if (!first) {
      if (auto failure = buffer_.writeByte(separator)) return failure;
    }
    first = false;
    if (needsQuotes(value)) {
      if (auto failure = writeQuoted(value)) return failure;
    } else {
      if (auto outcome = buffer_.writeText(value); outcome.failure) return outcome.failure;
    }
  }
  if (auto outcome = buffer_.writeText(lineEnd); outcome.failure) return outcome.failure;
  return std::nullopt;
}

std::optional<os::Error> CsvEncoder::writeQuoted(std::string_view value) {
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
        if (auto outcome = buffer_.writeText(lineEnd); outcome.failure) return outcome.failure;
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
