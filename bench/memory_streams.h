#pragma once

// In-memory ends for the micro-benchmarks: a file image read back in pieces,
// and a sink that takes every byte and keeps none, so that the figures show the
// program's own work without system calls.

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "os/byte_stream.h"

namespace bench {

// Hands out the image as a file would: as much as the reader asks for, then
// end of file. rewind() starts it over.
class MemorySource final : public os::ByteSource {
 public:
  explicit MemorySource(std::string_view image) : image_(image) {}

  os::ReadOutcome read(std::span<char> into) override {
    std::size_t n = std::min(into.size(), image_.size() - position_);
    std::copy_n(image_.data() + position_, n, into.data());
    position_ += n;
    if (n == 0) return {0, os::ReadOutcome::Status::endOfFile, {}};
    return {n, os::ReadOutcome::Status::data, {}};
  }

  void rewind() { position_ = 0; }

 private:
  std::string_view image_;
  std::size_t position_ = 0;
};

// Takes every byte offered and counts them.
class DiscardingSink final : public os::ByteSink {
 public:
  os::WriteOutcome write(std::span<const char> bytes) override {
    taken += bytes.size();
    return {bytes.size(), std::nullopt};
  }

  std::size_t taken = 0;
};

}  // namespace bench
