#include "os/utf16.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace os {

namespace {

constexpr char16_t replacementCharacter = u'\uFFFD';

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void appendUtf8(std::string& out, char32_t codePoint) {
  const auto byte = [&out](char32_t value) { out.push_back(static_cast<char>(value)); };
  if (codePoint < 0x80) {
    byte(codePoint);
  } else if (codePoint < 0x800) {
    byte(0xC0 | (codePoint >> 6));
    byte(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    byte(0xE0 | (codePoint >> 12));
    byte(0x80 | ((codePoint >> 6) & 0x3F));
    byte(0x80 | (codePoint & 0x3F));
  } else {
    byte(0xF0 | (codePoint >> 18));
    byte(0x80 | ((codePoint >> 12) & 0x3F));
    byte(0x80 | ((codePoint >> 6) & 0x3F));
    byte(0x80 | (codePoint & 0x3F));
  }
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

struct Decoded {
  char32_t codePoint;
  std::size_t length;  // 0 when the bytes at this place are no valid sequence
};

// Decodes one sequence. Three-byte sequences for U+D800 to U+DFFF are
// accepted like any other code point, since they are how an unpaired
// surrogate of a UTF-16 name is written. Overlong forms and values above
// U+10FFFF are refused.
Decoded decodeUtf8(std::string_view text, std::size_t at) {
  const auto byteAt = [text](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byteAt(at);
  if (lead < 0x80) {
    return {lead, 1};
  }
  std::size_t length = 0;
  char32_t value = 0;
  std::uint8_t secondMin = 0x80;
  std::uint8_t secondMax = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0Fu;
    if (lead == 0xE0) {
      secondMin = 0xA0;
    }
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07u;
    if (lead == 0xF0) {
      secondMin = 0x90;
    } else if (lead == 0xF4) {
      secondMax = 0x8F;
    }
  } else {
    return {0, 0};
  }
  if (text.size() - at < length) {
    return {0, 0};
  }
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t next = byteAt(at + i);
    const std::uint8_t low = i == 1 ? secondMin : 0x80;
    const std::uint8_t high = i == 1 ? secondMax : 0xBF;
    if (next < low || next > high) {
      return {0, 0};
    }
    value = (value << 6) | (next & 0x3Fu);
  }
  return {value, length};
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
    const Decoded decoded = decodeUtf8(text, at);
    if (decoded.length == 0) {
      out.push_back(replacementCharacter);
      ++at;
      continue;
    }
    appendUtf16(out, decoded.codePoint);
    at += decoded.length;
  }
  return out;
}

}  // namespace os
