#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "os/byte_stream.h"
#include "os/error.h"

namespace convert {

// 4 KiB in front of the CSV file. The first failed or short write is kept,
// and from then on no byte reaches the file.
class OutputBuffer {
 public:
  static constexpr std::size_t capacity = 4096;
  explicit OutputBuffer(os::ByteSink& file);
  // Filled in by the implementation: write text, byte, character, flush,
  // keptFailure.
};

}  // namespace convert
