#pragma once

#include <string_view>

namespace os {

// A text stream written unbuffered: each write hands the whole text to the
// system in one call, so lines from different threads never interleave.
// A failed write is ignored; there is nobody left to tell.
class TextOutput {
 public:
  virtual ~TextOutput() = default;
  virtual void write(std::string_view text) = 0;
};

TextOutput& standardOutput();
TextOutput& standardError();

}  // namespace os
