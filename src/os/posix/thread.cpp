#include "os/thread.h"

#include <pthread.h>

#include <cstddef>

#include "os/thread_handover.h"

namespace os {

namespace {

// A job keeps its buffers on the heap, so a small stack lets tens of
// thousands of jobs run at once.
constexpr std::size_t kJobStackSize = 256 * 1024;

void* runWork(void* argument) {
  runHandedOverWork(argument);
  return nullptr;
}

bool startThread(void* argument) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, kJobStackSize);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int result = pthread_create(&thread, &attributes, runWork, argument);
  pthread_attr_destroy(&attributes);
  return result == 0;
}

}  // namespace

bool startDetachedThread(std::function<void()>& work) {
  return handOverToThread(work, startThread);
}

}  // namespace os
