#include "os/thread.h"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "os/thread_handover.h"
#include "os/windows/started_threads.h"

namespace os {

namespace {

// A job's thread needs little stack: its buffers live on the heap. Only the
// reservation is set, so that thousands of threads fit in the address space.
constexpr SIZE_T kStackReservation = 256 * 1024;

// The handles of the threads started so far, so that the process can wait
// for them before it ends. Handles of ended threads are closed now and then,
// whenever the list has doubled, so it stays as long as the running jobs.
class StartedThreads {
 public:
  void add(HANDLE thread) {
    std::lock_guard lock(mutex_);
    if (handles_.size() >= pruneAt_) {
      std::erase_if(handles_, [](HANDLE handle) {
        if (WaitForSingleObject(handle, 0) != WAIT_OBJECT_0) return false;
        CloseHandle(handle);
        return true;
      });
      pruneAt_ = std::max<std::size_t>(64, handles_.size() * 2);
    }
    handles_.push_back(thread);
  }

  void waitForAll(DWORD milliseconds) {
    std::lock_guard lock(mutex_);
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    for (std::size_t at = 0; at < handles_.size(); at += MAXIMUM_WAIT_OBJECTS) {
      const ULONGLONG now = GetTickCount64();
      if (now >= deadline) return;
      const auto count =
          static_cast<DWORD>(std::min<std::size_t>(MAXIMUM_WAIT_OBJECTS, handles_.size() - at));
      WaitForMultipleObjects(count, handles_.data() + at, TRUE, static_cast<DWORD>(deadline - now));
    }
  }

 private:
  std::mutex mutex_;
  std::vector<HANDLE> handles_;
  std::size_t pruneAt_ = 64;
};

StartedThreads& startedThreads() {
  static StartedThreads* threads = new StartedThreads;  // outlives every thread
  return *threads;
}

DWORD WINAPI runWork(void* parameter) {
  runHandedOverWork(parameter);
  return 0;
}

}  // namespace

bool startDetachedThread(std::function<void()>& work) {
  HANDLE thread = nullptr;
  const bool started = handOverToThread(work, [&thread](void* argument) {
    thread = CreateThread(nullptr, kStackReservation, runWork, argument,
                          STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    return thread != nullptr;
  });
  // Kept once the thread owns the work: a failure to keep it ends no work.
  if (started) startedThreads().add(thread);
  return started;
}

namespace windows {

void waitForStartedThreads() { startedThreads().waitForAll(10'000); }

}  // namespace windows

}  // namespace os
