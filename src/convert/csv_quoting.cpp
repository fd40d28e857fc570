#include "convert/csv_quoting.h"

#include <algorithm>

#include "os/utf8.h"

namespace convert {

namespace {

bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool beginsWithWhiteSpace(std::string_view value) {
  const auto lead = static_cast<unsigned char>(value.front());
  // Printable ASCII, the usual first byte, is settled without decoding.
  if (lead > 0x20 && lead < 0x80) return false;
  return isWhiteSpace(os::decodeUtf8(value).codePoint);
}

bool isQuoteForcing(char byte) {
  return std::ranges::find(kQuoteForcingBytes, byte) != std::end(kQuoteForcingBytes);
}

}  // namespace

bool needsQuotes(std::string_view value) {
  if (value.empty()) return false;
  if (value == "\\.") return true;
  if (beginsWithWhiteSpace(value)) return true;
  return std::ranges::any_of(value, isQuoteForcing);
}

}  // namespace convert
