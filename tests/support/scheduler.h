#pragma once

// Real threads of which exactly one runs at a time: the running one gives
// way at every switch point (a call of the file system's seam, a wait), and
// the seed chooses which runs next, so that one seed is one interleaving and
// replays exactly. A thread that waits is taken up again only after another
// has moved on; when every thread waits and none can go on, the simulated
// program would wait for ever, which is reported with the scheduler's label.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "run/job_starter.h"

namespace sim {

class Scheduler {
 public:
  Scheduler(std::uint64_t seed, std::function<void()> onHang);
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // A new thread of the process, which runs once chosen.
  void spawn(int process, std::function<void()> body);
  // Runs the threads until every one has ended (more may be spawned meanwhile).
  void runAll();
  // On a simulated thread: may give way to another. Elsewhere: nothing.
  void switchPoint();
  // Gives way until `ready` holds; `lock` is held on entry and on return.
  void waitUntil(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready);
  // The process of the calling thread; 0 off the simulated threads.
  static int currentProcess();
  std::uint64_t switches() const { return switches_; }
  // A number the seed gives, for the callers' own choices.
  std::uint64_t draw() { return random_(); }

 private:
  enum class State { runnable, waiting, ended };
  struct Thread {
    std::function<void()> body;
    int process;
    State state = State::runnable;
    std::uint64_t checkedAt = 0;  // the progress at which it last waited
    std::thread thread;
  };

  void enterThread(std::size_t index);
  // Hands over to a chosen thread (or the driver), with mutex_ held, and
  // waits until `self` is chosen again.
  void giveWay(std::unique_lock<std::mutex>& held, std::size_t self);
  std::size_t choose();

  static constexpr std::size_t kDriver = static_cast<std::size_t>(-1);
  std::mt19937_64 random_;
  std::function<void()> onHang_;
  std::mutex mutex_;
  std::condition_variable turn_;
  std::vector<std::unique_ptr<Thread>> threads_;
  std::size_t running_ = kDriver;
  std::uint64_t progress_ = 0;
  std::uint64_t switches_ = 0;
};

// The program's job starter over the scheduler: each job a thread of the
// run's process, its waits the scheduler's.
class ScheduledStarter final : public run::JobStarter {
 public:
  ScheduledStarter(Scheduler& scheduler, int process) : scheduler_(scheduler), process_(process) {}
  bool start(std::function<void()>& work) override;
  void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
            const std::function<bool()>& ready) override;
  // The system refuses the next thread.
  bool refuseNext = false;
  // The jobs begun, on a thread of their own or (refused one) on the caller's.
  std::size_t started = 0;

 private:
  Scheduler& scheduler_;
  int process_;
};

}  // namespace sim
