#include "convert/csv_quoting.h"

#include "os/utf8.h"

namespace convert {

namespace {

using detail::lanes;
using detail::lanesBelow;
using detail::load;
using detail::zeroLanes;

constexpr char kSeparator = ',';

bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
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

}  // namespace

bool testQuotes(std::string_view value) {
  if (value.empty()) return false;
  if (value == "\\.") return true;
  if (beginsWithWhiteSpace(value)) return true;
  return holdsQuoteForcingByte(value);
}

}  // namespace convert
