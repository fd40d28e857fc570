/*
 * Appends a text in double quotes with everything unprintable escaped. appendQuoted decodes one
 * UTF-8 character at a time and either copies it, puts a backslash before it, or leaves it to
 * appendEscaped, which picks the short or the hexadecimal form.
 */
#include "run/quoted_form.h"

#include <cstddef>
#include <cstdint>

#include "os/utf8.h"
#include "run/unicode_printable.h"

namespace run {
namespace {

void appendHex(std::string& out, char32_t value, int digits) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  // Highest digit first, with leading zeros: 0x1b in 4 digits gives "001b".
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
    const os::Utf8Character decoded = os::decodeUtf8(text);
    // A malformed byte is shown by its own value, such as "\xff". The cast keeps a negative char
    // from being sign-extended.
    if (!decoded.wellFormed) {
      out.append("\\x");
      appendHex(out, static_cast<std::uint8_t>(text[0]), 2);
    } else if (decoded.codePoint == U'"' || decoded.codePoint == U'\\') {
      // Both characters are one byte in UTF-8, so text[0] is the whole character.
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

}  // namespace run
