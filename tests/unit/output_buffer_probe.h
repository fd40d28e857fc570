#pragma once

// The bytes an output buffer holds back from its file: no caller of the
// program can see them, but the tests check where they went.

#include <string_view>

#include "convert/output_buffer.h"

namespace convert {

struct OutputBufferProbe {
  static std::string_view pending(const OutputBuffer& buffer) {
    return {buffer.bytes_.data(), buffer.filled_};
  }
};

}  // namespace convert

inline std::string_view pending(const convert::OutputBuffer& buffer) {
  return convert::OutputBufferProbe::pending(buffer);
}
