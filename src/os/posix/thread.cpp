#include "os/thread.h"

#include <pthread.h>

#include <memory>
#include <new>

namespace os {

namespace {

// A job keeps its buffers on the heap, so a small stack lets tens of
// thousands of jobs run at once.
constexpr std::size_t kJobStackSize = 256 * 1024;

void* runWork(void* argument) {
  std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(argument));
  (*work)();
  return nullptr;
}

}  // namespace

bool startDetachedThread(std::function<void()>& work) {
  std::unique_ptr<std::function<void()>> owned;
  try {
    owned = std::make_unique<std::function<void()>>(std::move(work));
  } catch (const std::bad_alloc&) {
    return false;  // refused before the work was moved: it stays with the caller
  }
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    work = std::move(*owned);
    return false;
  }
  pthread_attr_setstacksize(&attributes, kJobStackSize);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int result = pthread_create(&thread, &attributes, runWork, owned.get());
  pthread_attr_destroy(&attributes);
  if (result != 0) {
    work = std::move(*owned);
    return false;
  }
  static_cast<void>(owned.release());  // the thread owns it now
  return true;
}

}  // namespace os
