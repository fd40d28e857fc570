#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace run {

class JobStarter;

// The number of started jobs that have not finished yet. The main thread
// raises it before starting a job, may wait for room before it does, and at
// the end waits until it is back at zero. Its waits are the starter's.
class CompletionCounter {
 public:
  explicit CompletionCounter(JobStarter& starter) : starter_(starter) {}

  void add() {
    std::lock_guard lock(mutex_);
    ++pending_;
  }
  void signal() {
    std::lock_guard lock(mutex_);
    --pending_;
    changed_.notify_all();
  }
  void waitUntilZero() { waitUntilBelow(1); }
  // Waits until fewer than `count` jobs are pending.
  void waitUntilBelow(std::size_t count);

 private:
  JobStarter& starter_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t pending_ = 0;
};

}  // namespace run
