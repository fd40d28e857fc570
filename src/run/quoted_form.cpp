#include "run/quoted_form.h"

#include <cstddef>
#include <cstdint>

#include "run/unicode_printable.h"

namespace run {
namespace {

// One step of UTF-8 decoding: the code point and the bytes it took. A byte
// that does not open a well-formed sequence (a stray continuation byte, an
// overlong form, a surrogate, a code point beyond U+10FFFF, a sequence cut
// short) is invalid on its own, and decoding goes on with the byte after it.
struct Decoded {
  char32_t codePoint = 0;
  std::size_t length = 1;
  bool valid = false;
};

std::uint8_t byteAt(std::string_view text, std::size_t index) {
  return static_cast<std::uint8_t>(text[index]);
}

Decoded decodeOne(std::string_view text) {
  const std::uint8_t lead = byteAt(text, 0);
  if (lead < 0x80) return {lead, 1, true};

  std::size_t length = 0;
  char32_t codePoint = 0;
  // The second byte's allowed range is narrower after some lead bytes: that
  // is what keeps out overlong forms, surrogates and values above U+10FFFF.
  std::uint8_t secondLow = 0x80;
  std::uint8_t secondHigh = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0Fu;
    if (lead == 0xE0) secondLow = 0xA0;
    if (lead == 0xED) secondHigh = 0x9F;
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
    const std::uint8_t next = byteAt(text, i);
    const std::uint8_t low = i == 1 ? secondLow : std::uint8_t{0x80};
    const std::uint8_t high = i == 1 ? secondHigh : std::uint8_t{0xBF};
    if (next < low || next > high) return {};
    codePoint = (codePoint << 6) | (next & 0x3Fu);
  }
  return {codePoint, length, true};
}

void appendHex(std::string& out, char32_t value, int digits) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out.push_back(kHexDigits[(value >> shift) & 0xFu]);
  }
}

void appendEscaped(std::string& out, char32_t codePoint) {
  switch (codePoint) {
    case U'\a':
      out.append("\\a");
      return;
    case U'\b':
      out.append("\\b");
      return;
    case U'\f':
      out.append("\\f");
      return;
    case U'\n':
      out.append("\\n");
      return;
    case U'\r':
      out.append("\\r");
      return;
    case U'\t':
      out.append("\\t");
      return;
    case U'\v':
      out.append("\\v");
      return;
    default:
      break;
  }
  if (codePoint < 0x20) {
    out.append("\\x");
    appendHex(out, codePoint, 2);
  } else if (codePoint < 0x10000) {
    out.append("\\u");
    appendHex(out, codePoint, 4);
  } else {
    out.append("\\U");
    appendHex(out, codePoint, 8);
  }
}

}  // namespace

void appendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  while (!text.empty()) {
    const Decoded decoded = decodeOne(text);
    if (!decoded.valid) {
      out.append("\\x");
      appendHex(out, byteAt(text, 0), 2);
    } else if (decoded.codePoint == U'"' || decoded.codePoint == U'\\') {
      out.push_back('\\');
      out.push_back(text[0]);
    } else if (isPrintable(decoded.codePoint)) {
      out.append(text.substr(0, decoded.length));
    } else {
      appendEscaped(out, decoded.codePoint);
    }
    text.remove_prefix(decoded.length);
  }
  out.push_back('"');
}

std::string quotedForm(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  appendQuoted(out, text);
  return out;
}

}  // namespace run
