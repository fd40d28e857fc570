#include "convert/line_reader.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "util/words.h"

namespace convert {

const char kEmptySlack[kLineSlackBefore + kLineSlackAfter] = {};

LineReader::LineReader(os::ByteSource& source, std::string_view sourceName)
    : source_(source), sourceName_(sourceName) {}

bool LineReader::readMore() {
  if (stopped_ || !makeRoom()) return false;
  fill();
  clearAfterEnd();
  return true;
}

std::optional<SlackedLine> LineReader::restOfFile() {
  if (held_.start_ == held_.end_) return std::nullopt;
  const char* lineStart = bytes() + held_.start_;
  std::size_t length = held_.end_ - held_.start_;
  held_.start_ = held_.end_;
  held_.scanned_ = held_.end_;
  return withoutTrailingCr(lineStart, length);
}

// Called once every line held is cut: the bytes held are one unfinished
// line, from held_.start_ to held_.end_, all of them scanned.
bool LineReader::makeRoom() {
  const bool oneLineFills = held_.end_ - held_.start_ == capacity_;
  const bool filledByTheFile = lastReadFilled_ && capacity_ < kLargestBufferSize;
  if (!oneLineFills && !filledByTheFile) {
    if (held_.start_ > 0 && (held_.end_ == capacity_ || held_.start_ > capacity_ / 2)) {
      std::memmove(bytes(), bytes() + held_.start_, held_.end_ - held_.start_);
      held_.end_ -= held_.start_;
      held_.start_ = 0;
      held_.scanned_ = held_.end_;
    }
    return true;
  }
  if (capacity_ >= kLargestBufferSize) {
    stop(util::Error{std::string(util::words::kLineReaderOn) + sourceName_ +
                     std::string(util::words::kTokenTooLong)});
    held_.start_ = held_.end_ = held_.scanned_ = 0;
    return false;
  }
  std::size_t grown =
      capacity_ == 0 ? kInitialBufferSize : std::min(capacity_ * 2, kLargestBufferSize);
  // Zeroed, so that the slack holds no bytes that were never written.
  auto larger = std::make_unique<char[]>(kLineSlackBefore + grown + kLineSlackAfter);
  if (storage_)
    std::copy_n(bytes() + held_.start_, held_.end_ - held_.start_, larger.get() + kLineSlackBefore);
  storage_ = std::move(larger);
  held_.bytes_ = bytes();
  capacity_ = grown;
  held_.end_ -= held_.start_;
  held_.start_ = 0;
  held_.scanned_ = held_.end_;
  return true;
}

void LineReader::fill() {
  // The bytes past held_.end_ that a block masked are looked at again once read.
  held_.scanned_ = std::min(held_.scanned_, held_.end_);
  for (int emptyReads = 0;;) {
    std::span<char> freeSpace(bytes() + held_.end_, capacity_ - held_.end_);
    os::ReadOutcome outcome = source_.read(freeSpace);
    held_.end_ += std::min(outcome.count, freeSpace.size());
    lastReadFilled_ = outcome.count >= freeSpace.size();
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
      stop(util::Error{std::string(util::words::kNoProgress)});
      return;
    }
  }
}

// Zeros after the bytes held, as far as a block from the last of them
// reaches: the masks find no LF there.
void LineReader::clearAfterEnd() {
  static_assert(util::kBlockSize <= kLineSlackAfter);
  std::memset(bytes() + held_.end_, 0, util::kBlockSize);
}

void LineReader::stop(std::optional<util::Error> failure) {
  stopped_ = true;
  failure_ = std::move(failure);
}

}  // namespace convert
