#include "os/utf16.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "os/utf8.h"
#include "util/unicode.h"

namespace os {

namespace {

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void appendUtf8(std::string& out, char32_t codePoint) {
  char bytes[4];
  out.append(bytes, encodeUtf8(codePoint, bytes));
}

void appendUtf16(std::u16string& out, char32_t codePoint) {
  if (codePoint < 0x10000) {
    out.push_back(static_cast<char16_t>(codePoint));
    return;
  }
  const char32_t offset = codePoint - 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
}

}  // namespace

std::string utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = text[i];
    if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
      const char32_t low = text[i + 1];
      appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      ++i;
    } else {
      // Every other unit, an unpaired surrogate included, is one code point.
      appendUtf8(out, unit);
    }
  }
  return out;
}

// An invalid byte becomes one U+FFFD and decoding goes on with the next byte.
//
// A surrogate pair written as two three-byte sequences (the form some
// encoders produce) decodes to the same two code units as the pair, which
// together are the supplementary character; converting back then gives its
// canonical four-byte form, not the six bytes that came in. Only the names
// this program reads back from the system are promised to round-trip, and
// those never hold that six-byte form.
std::u16string utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const Utf8Character decoded = decodeUtf8(text.substr(at), Surrogates::accepted);
    if (!decoded.wellFormed) {
      out.push_back(static_cast<char16_t>(util::kReplacementCharacter));
      ++at;
      continue;
    }
    appendUtf16(out, decoded.codePoint);
    at += decoded.length;
  }
  return out;
}

}  // namespace os
