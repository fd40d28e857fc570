#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "os/thread.h"

namespace {

// What the started threads share; held by each of them, so that it outlives
// a test that gives up waiting.
struct Rendezvous {
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;
  int finished = 0;
  int sawAll = 0;
  int onMainThread = 0;
};

TEST(WindowsThread, ManyWorksRunAtTheSameTimeOnThreadsOfTheirOwn) {
  constexpr int count = 300;
  const DWORD mainThread = GetCurrentThreadId();
  auto shared = std::make_shared<Rendezvous>();
  for (int i = 0; i < count; ++i) {
    std::function<void()> work = [shared, mainThread] {
      std::unique_lock lock(shared->mutex);
      if (GetCurrentThreadId() == mainThread) ++shared->onMainThread;
      ++shared->started;
      shared->changed.notify_all();
      // Every work waits until all have started: they can only finish if
      // they all run at the same time. The limits only keep a failure from
      // hanging: minutes, which no busy machine needs to start the threads.
      shared->changed.wait_for(lock, std::chrono::minutes(10),
                               [&] { return shared->started == count; });
      if (shared->started == count) ++shared->sawAll;
      ++shared->finished;
      shared->changed.notify_all();
    };
    ASSERT_TRUE(os::startDetachedThread(work));
  }
  std::unique_lock lock(shared->mutex);
  ASSERT_TRUE(shared->changed.wait_for(lock, std::chrono::minutes(11),
                                       [&] { return shared->finished == count; }));
  EXPECT_EQ(shared->sawAll, count);
  EXPECT_EQ(shared->onMainThread, 0);
}

}  // namespace
