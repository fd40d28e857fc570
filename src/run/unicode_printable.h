#pragma once

namespace run {

// Whether a code point is shown as it is in a quoted text: Unicode letters,
// marks, numbers, punctuation and symbols, and the ASCII blank. Every other
// code point (controls, other spaces, format characters, surrogates, private
// use, unassigned) is not. The table is generated from the Unicode character
// database by scripts/generate_unicode_printable.py.
bool isPrintable(char32_t codePoint);

}  // namespace run
