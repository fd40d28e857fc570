/*
 * Lets the completion counter wait through its starter, and supplies the starter that runs each
 * job on a detached thread.
 */
#include "run/job_starter.h"

#include "os/thread.h"

namespace run {

void CompletionCounter::waitUntilBelow(std::size_t count) {
  std::unique_lock lock(mutex_);
  starter_.wait(lock, changed_, [&] { return pending_ < count; });
}

namespace {

class ThreadPerJob final : public JobStarter {
 public:
  bool start(std::function<void()>& work) override { return os::startDetachedThread(work); }
  void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
            const std::function<bool()>& ready) override {
    changed.wait(lock, ready);
  }
};

}  // namespace

JobStarter& threadPerJob() {
  // Built on the first call and then shared, so every caller gets the same completion counter.
  static ThreadPerJob starter;
  return starter;
}

}  // namespace run
