#pragma once

// What every fuzz target needs besides the code under test: a check that
// stops the run with a message (libFuzzer then keeps the input that broke
// it), and the UTF-8 facts the properties are stated in.

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

// Unlike assert(), active in every build type.
#define FUZZ_CHECK(condition, what)                                       \
  do {                                                                    \
    if (!(condition)) ::fuzz::fail(__FILE__, __LINE__, #condition, what); \
  } while (false)

[[noreturn]] inline void fail(const char* file, int line, const char* condition,
                              std::string_view what) {
  std::fprintf(stderr, "%s:%d: property broken: %s\n  %.*s\n", file, line, condition,
               static_cast<int>(what.size()), what.data());
  std::abort();
}

// The text with every byte outside printable ASCII as \xHH, for messages.
inline std::string printable(std::string_view text) {
  static constexpr char hexDigits[] = "0123456789abcdef";
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out.push_back(c);
    } else {
      out.append("\\x");
      out.push_back(hexDigits[byte >> 4]);
      out.push_back(hexDigits[byte & 0xF]);
    }
  }
  return out;
}

// One UTF-8 sequence at the front of a text, decoded the long way round:
// gather the bits the lead byte announces, then reject what is overlong, a
// surrogate or beyond U+10FFFF. Deliberately unlike the program's decoders,
// which narrow the second byte's range instead.
struct Utf8Step {
  bool valid = false;
  char32_t codePoint = 0;
  std::size_t length = 1;  // 1 for an invalid byte
};

inline Utf8Step decodeUtf8(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {true, lead, 1};
  std::size_t length = 0;
  char32_t bits = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    bits = lead & 0x1Fu;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    bits = lead & 0x0Fu;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    bits = lead & 0x07u;
  } else {
    return {};
  }
  if (text.size() < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return {};
    bits = (bits << 6) | (next & 0x3Fu);
  }
  static constexpr char32_t smallestOfLength[] = {0, 0, 0x80, 0x800, 0x10000};
  if (bits < smallestOfLength[length]) return {};
  if (bits > 0x10FFFF || (bits >= 0xD800 && bits <= 0xDFFF)) return {};
  return {true, bits, length};
}

inline bool isValidUtf8(std::string_view text) {
  while (!text.empty()) {
    const Utf8Step step = decodeUtf8(text);
    if (!step.valid) return false;
    text.remove_prefix(step.length);
  }
  return true;
}

inline void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace fuzz
