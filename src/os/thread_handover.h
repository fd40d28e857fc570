#pragma once

#include <functional>
#include <memory>
#include <new>
#include <utility>

namespace os {

// The hand-over of a job's work to a thread of its own, the same on every
// system: the work moves to the heap, where the thread can own it; `start`
// asks the system for a thread that calls runHandedOverWork with the
// argument it is given, and says whether the system started one. When
// memory or the thread is refused, the work is back with the caller, not
// started, and the result is false.
template <typename Start>
[[nodiscard]] bool handOverToThread(std::function<void()>& work, Start start) {
  std::unique_ptr<std::function<void()>> owned;
  try {
    owned = std::make_unique<std::function<void()>>(std::move(work));
  } catch (const std::bad_alloc&) {
    return false;  // refused before the work was moved: it stays with the caller
  }
  if (!start(static_cast<void*>(owned.get()))) {
    work = std::move(*owned);
    return false;
  }
  static_cast<void>(owned.release());  // the thread owns the work now
  return true;
}

// In the started thread: runs the work handed over and frees it.
inline void runHandedOverWork(void* argument) {
  const std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(argument));
  (*work)();
}

}  // namespace os
