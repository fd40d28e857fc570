#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "convert/slacked_line.h"

namespace test_support {

// A copy of a line that lives elsewhere, given its slack: each byte of the
// slack is `filler`, so that a test can put there the bytes a reader must
// not take for part of the line.
class SlackedCopy {
 public:
  explicit SlackedCopy(std::string_view text, char filler = '\0')
      : bytes_(std::string(convert::kLineSlackBefore, filler) + std::string(text) +
               std::string(convert::kLineSlackAfter, filler)),
        size_(text.size()) {}
  convert::SlackedLine line() const {
    return convert::SlackedLine({bytes_.data() + convert::kLineSlackBefore, size_});
  }

 private:
  std::string bytes_;
  std::size_t size_;
};

}  // namespace test_support
