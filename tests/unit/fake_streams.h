#pragma once

// Scripted stand-ins for files and standard streams, so that readers and
// writers can be driven through short reads, empty reads, failures and short
// writes without a disk.

#include <algorithm>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "os/byte_stream.h"
#include "os/standard_streams.h"

namespace fakes {

// Hands out its content in reads of at most `step` bytes (the buffer's size
// when step is 0). Scripted reads, when given, are served first, in order.
class ScriptedSource final : public os::ByteSource {
 public:
  struct Read {
    std::string bytes;
    os::ReadOutcome::Status status = os::ReadOutcome::Status::data;
    std::string errorText;
  };

  ScriptedSource() = default;
  explicit ScriptedSource(std::string content, std::size_t step = 0)
      : content_(std::move(content)), step_(step) {}

  void script(Read read) { script_.push_back(std::move(read)); }

  os::ReadOutcome read(std::span<char> into) override {
    ++calls;
    requestSizes.push_back(into.size());
    if (!script_.empty()) {
      Read next = std::move(script_.front());
      script_.pop_front();
      std::size_t n = std::min(next.bytes.size(), into.size());
      std::copy_n(next.bytes.data(), n, into.data());
      return {n, next.status, util::Error{next.errorText}};
    }
    std::size_t limit = step_ == 0 ? into.size() : std::min(step_, into.size());
    std::size_t n = std::min(limit, content_.size() - position_);
    std::copy_n(content_.data() + position_, n, into.data());
    position_ += n;
    if (n == 0) return {0, os::ReadOutcome::Status::endOfFile, {}};
    return {n, os::ReadOutcome::Status::data, {}};
  }

  std::size_t calls = 0;
  std::deque<std::size_t> requestSizes;

 private:
  std::string content_;
  std::size_t position_ = 0;
  std::size_t step_ = 0;
  std::deque<Read> script_;
};

// Records every byte it takes. By default it takes everything; a scripted
// answer per write call can take fewer bytes or fail.
class RecordingSink final : public os::ByteSink {
 public:
  struct Answer {
    std::size_t take;                      // bytes taken, at most those offered
    std::optional<std::string> errorText;  // a failure reported with them
  };

  void script(Answer answer) { script_.push_back(std::move(answer)); }
  // From this write call on (0-based), every call fails with the text.
  void failFrom(std::size_t call, std::string errorText) {
    failFromCall_ = call;
    failText_ = std::move(errorText);
  }

  os::WriteOutcome write(std::span<const char> bytes) override {
    std::size_t call = writeSizes.size();
    writeSizes.push_back(bytes.size());
    if (failFromCall_ && call >= *failFromCall_) return {0, util::Error{failText_}};
    if (!script_.empty()) {
      Answer answer = std::move(script_.front());
      script_.pop_front();
      std::size_t n = std::min(answer.take, bytes.size());
      written.append(bytes.data(), n);
      if (answer.errorText) return {n, util::Error{*answer.errorText}};
      return {n, std::nullopt};
    }
    written.append(bytes.data(), bytes.size());
    return {bytes.size(), std::nullopt};
  }

  std::string written;
  std::deque<std::size_t> writeSizes;

 private:
  std::deque<Answer> script_;
  std::optional<std::size_t> failFromCall_;
  std::string failText_;
};

// A standard stream that keeps each write as one piece.
class CapturedOutput final : public os::TextOutput {
 public:
  void write(std::string_view text) override {
    pieces.emplace_back(text);
    all.append(text);
  }
  std::deque<std::string> pieces;
  std::string all;
};

}  // namespace fakes
