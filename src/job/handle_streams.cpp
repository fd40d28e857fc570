#include "job/handle_streams.h"

#include "util/words.h"

namespace job {

os::ReadOutcome HandleSource::read(std::span<char> into) {
  auto count = files_.read(handle_.get(), into);
  if (!count) {
    return {
        0, os::ReadOutcome::Status::failure,
        util::Step{.operation = util::words::kRead, .path = path_}.failure(count.error().message)};
  }
  if (*count == 0 && !into.empty()) return {0, os::ReadOutcome::Status::endOfFile, {}};
  return {*count, os::ReadOutcome::Status::data, {}};
}

os::WriteOutcome HandleSink::write(std::span<const char> bytes) {
  // A file system that fills up takes the bytes that still fit and refuses
  // the rest only on the next call: that call is made, so that the failure
  // comes back with its cause, as it does where a write is all or nothing.
  std::size_t taken = 0;
  os::WriteOutcome outcome;
  while (taken < bytes.size()) {
    auto count = files_.write(handle_.get(), bytes.subspan(taken));
    if (!count) {
      outcome.failure = util::Step{.operation = util::words::kWrite, .path = path_}.failure(
          count.error().message);
      break;
    }
    if (*count == 0) break;  // took nothing and said nothing: the caller sees a short write
    taken += *count;
  }
  outcome.count = taken;
  written_ += taken;
  if (written_ - writtenBack_ >= kWriteBackStep) {
    files_.startWriteBack(handle_.get(), writtenBack_, written_ - writtenBack_);
    writtenBack_ = written_;
  }
  return outcome;
}

}  // namespace job
