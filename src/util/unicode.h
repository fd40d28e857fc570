#pragma once

namespace util {

// U+FFFD, what stands in for a byte or a code point that is no character:
// in the UTF-8 the program writes and in the UTF-16 it gives Windows.
inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

}  // namespace util
