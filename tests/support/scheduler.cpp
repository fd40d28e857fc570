/*
 * Runs real threads one at a time by passing a single turn, held in `running_` and guarded by
 * `mutex_`. A spawned thread blocks until it is chosen, then keeps the turn until it reaches a
 * switch point, waits or ends. Each handover draws the next thread from the seeded generator, and
 * the driver in `runAll` gets the turn back once all have ended.
 */
#include "scheduler.h"

#include <cstdlib>
#include <memory>
#include <utility>

namespace sim {

namespace {

// Which thread of the scheduler the calling thread is, if any.
thread_local std::size_t ownIndex = static_cast<std::size_t>(-1);
thread_local int ownProcess = 0;

}  // namespace

Scheduler::Scheduler(std::uint64_t seed, std::function<void()> onHang)
    : random_(seed), onHang_(std::move(onHang)) {}

Scheduler::~Scheduler() {
  for (const auto& thread : threads_) {
    if (thread->thread.joinable()) thread->thread.join();
  }
}

int Scheduler::currentProcess() { return ownProcess; }

void Scheduler::spawn(int process, std::function<void()> body) {
  std::lock_guard lock(mutex_);
  auto thread = std::make_unique<Thread>();
  thread->body = std::move(body);
  thread->process = process;
  const std::size_t index = threads_.size();
  threads_.push_back(std::move(thread));
  ++progress_;
  threads_[index]->thread = std::thread([this, index] { enterThread(index); });
}

void Scheduler::enterThread(std::size_t index) {
  std::unique_lock lock(mutex_);
  // The thread may start before `runAll`, but it runs no work until its index holds the turn.
  turn_.wait(lock, [&] { return running_ == index; });
  ownIndex = index;
  ownProcess = threads_[index]->process;
  std::function<void()> body = std::move(threads_[index]->body);
  lock.unlock();
  body();
  // Destroys the captures while the turn is still this thread's and `mutex_` is free; at the
  // function's end they would be destroyed with `mutex_` held.
  body = nullptr;
  lock.lock();
  threads_[index]->state = State::ended;
  ++progress_;
  running_ = choose();
  turn_.notify_all();
}

// Any thread that can run, or a waiting one once another has moved on since
// it last looked; the driver when all have ended.
std::size_t Scheduler::choose() {
  std::vector<std::size_t> candidates;
  bool anyLeft = false;
  for (std::size_t index = 0; index < threads_.size(); ++index) {
    const Thread& thread = *threads_[index];
    if (thread.state == State::ended) continue;
    anyLeft = true;
    // A thread that looked at progress 7 is passed over while progress is 7 and can be chosen at
    // 8. Waiting adds no progress, so a full round of waiters leaves no candidate.
    if (thread.state == State::runnable || thread.checkedAt < progress_) {
      candidates.push_back(index);
    }
  }
  if (!anyLeft) return kDriver;
  if (candidates.empty()) {
    onHang_();
    std::abort();
  }
  ++switches_;
  return candidates[random_() % candidates.size()];
}

void Scheduler::giveWay(std::unique_lock<std::mutex>& held, std::size_t self) {
  running_ = choose();
  if (running_ == self) return;
  turn_.notify_all();
  turn_.wait(held, [&] { return running_ == self; });
}

void Scheduler::runAll() {
  std::unique_lock lock(mutex_);
  running_ = choose();
  turn_.notify_all();
  turn_.wait(lock, [&] { return running_ == kDriver; });
  lock.unlock();
  for (const auto& thread : threads_) {
    if (thread->thread.joinable()) thread->thread.join();
  }
}

void Scheduler::switchPoint() {
  const std::size_t self = ownIndex;
  if (self == kDriver) return;
  std::unique_lock lock(mutex_);
  ++progress_;
  giveWay(lock, self);
}

void Scheduler::waitUntil(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready) {
  const std::size_t self = ownIndex;
  while (!ready()) {
    // Lets the chosen thread take the caller's lock. No change is missed in between, as this
    // thread still has the turn.
    lock.unlock();
    {
      std::unique_lock own(mutex_);
      threads_[self]->state = State::waiting;
      threads_[self]->checkedAt = progress_;
      giveWay(own, self);
      threads_[self]->state = State::runnable;
    }
    lock.lock();
  }
}

bool ScheduledStarter::start(std::function<void()>& work) {
  ++started;
  // Refuses one start only, leaving `work` unmoved for the caller.
  if (std::exchange(refuseNext, false)) return false;
  scheduler_.spawn(process_, std::move(work));
  return true;
}

void ScheduledStarter::wait(std::unique_lock<std::mutex>& lock, std::condition_variable&,
                            const std::function<bool()>& ready) {
  scheduler_.waitUntil(lock, ready);
}

}  // namespace sim
