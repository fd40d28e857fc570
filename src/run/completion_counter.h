#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace run {

// The number of started jobs that have not finished yet. The main thread
// raises it before starting a job and waits until it is back at zero.
class CompletionCounter {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++pending_;
  }
  void signal() {
    std::lock_guard lock(mutex_);
    if (--pending_ == 0) zero_.notify_all();
  }
  void waitUntilZero() {
    std::unique_lock lock(mutex_);
    zero_.wait(lock, [this] { return pending_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable zero_;
  std::size_t pending_ = 0;
};

}  // namespace run
