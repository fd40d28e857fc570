#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/unicode.h"

namespace os {

// Whether a three-byte form of U+D800 to U+DFFF counts as a character. UTF-8
// proper refuses it; the program's own form of a Windows name accepts it,
// since that is how an unpaired surrogate of such a name is written.
enum class Surrogates { refused, accepted };

// One character at the front of a text.
struct Utf8Character {
  char32_t codePoint = util::kReplacementCharacter;
  std::size_t length = 1;  // bytes it takes
  bool wellFormed = false;
};

// Decodes the character at the front of a non-empty text. A byte that begins
// no well-formed sequence (a stray continuation byte, an overlong form, a
// code point above U+10FFFF, a sequence cut short) is U+FFFD of one byte,
// and decoding goes on with the byte after it.
inline Utf8Character decodeUtf8(std::string_view text,
                                Surrogates surrogates = Surrogates::refused) {
  const auto byteAt = [text](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byteAt(0);
  if (lead < 0x80) return {lead, 1, true};

  std::size_t length = 0;
  char32_t codePoint = 0;
  // The second byte's range is narrower after some lead bytes: that is what
  // keeps out overlong forms, surrogates and values above U+10FFFF.
  std::uint8_t secondLow = 0x80;
  std::uint8_t secondHigh = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0Fu;
    if (lead == 0xE0) secondLow = 0xA0;
    if (lead == 0xED && surrogates == Surrogates::refused) secondHigh = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07u;
    if (lead == 0xF0) secondLow = 0x90;
    if (lead == 0xF4) secondHigh = 0x8F;
  } else {
    return {};
  }
  if (text.size() < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t next = byteAt(i);
    const std::uint8_t low = i == 1 ? secondLow : std::uint8_t{0x80};
    const std::uint8_t high = i == 1 ? secondHigh : std::uint8_t{0xBF};
    if (next < low || next > high) return {};
    codePoint = (codePoint << 6) | (next & 0x3Fu);
  }
  return {codePoint, length, true};
}

// Writes the UTF-8 bytes of a code point below U+110000 at `out` and gives
// their number, 1 to 4. A surrogate gets its three-byte form, which only the
// program's own form of a Windows name uses.
inline std::size_t encodeUtf8(char32_t codePoint, char* out) {
  const auto byte = [](char32_t bits) {
    return static_cast<char>(static_cast<std::uint8_t>(bits));
  };
  if (codePoint < 0x80) {
    out[0] = byte(codePoint);
    return 1;
  }
  if (codePoint < 0x800) {
    out[0] = byte(0xC0 | (codePoint >> 6));
    out[1] = byte(0x80 | (codePoint & 0x3F));
    return 2;
  }
  if (codePoint < 0x10000) {
    out[0] = byte(0xE0 | (codePoint >> 12));
    out[1] = byte(0x80 | ((codePoint >> 6) & 0x3F));
    out[2] = byte(0x80 | (codePoint & 0x3F));
    return 3;
  }
  out[0] = byte(0xF0 | (codePoint >> 18));
  out[1] = byte(0x80 | ((codePoint >> 12) & 0x3F));
  out[2] = byte(0x80 | ((codePoint >> 6) & 0x3F));
  out[3] = byte(0x80 | (codePoint & 0x3F));
  return 4;
}

}  // namespace os
