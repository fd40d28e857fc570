#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

#include "run/completion_counter.h"

namespace run {

// How the jobs of a run start, and how one of them waits for another. In the
// program each job gets a thread of its own and a wait is a wait on the
// condition; a simulation of the program puts its own threads here, of which
// one runs at a time, and chooses at each wait which runs next.
class JobStarter {
 public:
  virtual ~JobStarter() = default;
  // Starts the work as a job of its own and takes it over. False when the
  // system refuses: the work is then left with the caller, not started.
  [[nodiscard]] virtual bool start(std::function<void()>& work) = 0;
  // Waits, holding `lock` on entry and on return, until `ready` (tested with
  // the lock held) is true; `changed` is notified whenever it may have become
  // true.
  virtual void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                    const std::function<bool()>& ready) = 0;
  // The run's jobs that have started and not yet ended. It belongs to the
  // starter, which outlives every job it started, since a job may still be on
  // its way out of signal() when the wait for it ends.
  CompletionCounter& completion() { return completion_; }

 private:
  CompletionCounter completion_{*this};
};

// One thread per job, with the system's own waits.
JobStarter& threadPerJob();

}  // namespace run
