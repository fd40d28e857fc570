#include "convert/line_reader.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace convert {

const char kEmptySlack[kLineSlackBefore + kLineSlackAfter] = {};

LineReader::LineReader(os::ByteSource& source, std::string_view sourceName)
    : source_(source), sourceName_(sourceName) {}

std::optional<SlackedLine> LineReader::nextLineAfterHeld() {
  for (;;) {
    if (auto line = cutHeldLine<util::FixedLanes>()) return line;
    if (stopped_) {
      if (start_ == end_) return std::nullopt;
      const char* lineStart = bytes() + start_;
      std::size_t length = end_ - start_;
      start_ = end_;
      scanned_ = end_;
      return withoutTrailingCr(lineStart, length);
    }
    if (!makeRoom()) return std::nullopt;
    fill();
  }
}

bool LineReader::makeRoom() {
  if (start_ > 0 && (end_ == capacity_ || start_ > capacity_ / 2)) {
    std::memmove(bytes(), bytes() + start_, end_ - start_);
    end_ -= start_;
    scanned_ -= start_;
    start_ = 0;
  }
  if (end_ < capacity_) return true;

  // The buffer is full and holds one unfinished line.
  if (capacity_ >= kLargestBufferSize) {
    stop(util::Error{"line reader on " + sourceName_ + ": token too long"});
    start_ = end_ = scanned_ = 0;
    return false;
  }
  std::size_t grown =
      capacity_ == 0 ? kInitialBufferSize : std::min(capacity_ * 2, kLargestBufferSize);
  // Zeroed, so that the slack holds no bytes that were never written.
  auto larger = std::make_unique<char[]>(kLineSlackBefore + grown + kLineSlackAfter);
  if (storage_) std::copy_n(bytes(), end_, larger.get() + kLineSlackBefore);
  storage_ = std::move(larger);
  capacity_ = grown;
  return true;
}

void LineReader::fill() {
  for (int emptyReads = 0;;) {
    std::span<char> freeSpace(bytes() + end_, capacity_ - end_);
    os::ReadOutcome outcome = source_.read(freeSpace);
    end_ += std::min(outcome.count, freeSpace.size());
    switch (outcome.status) {
      case os::ReadOutcome::Status::endOfFile:
        stop(std::nullopt);
        return;
      case os::ReadOutcome::Status::failure:
        stop(std::move(outcome.error));
        return;
      case os::ReadOutcome::Status::data:
        break;
    }
    if (outcome.count > 0) return;
    if (++emptyReads > kTolerableEmptyReads) {
      stop(util::Error{"multiple Read calls return no data or error"});
      return;
    }
  }
}

void LineReader::stop(std::optional<util::Error> failure) {
  stopped_ = true;
  failure_ = std::move(failure);
}

}  // namespace convert
