#include "os/thread.h"

#include <windows.h>

#include <memory>

namespace os {

namespace {

// A job's thread needs little stack: its buffers live on the heap. Only the
// reservation is set, so that thousands of threads fit in the address space.
constexpr SIZE_T stackReservation = 256 * 1024;

DWORD WINAPI runWork(void* parameter) {
  std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(parameter));
  (*work)();
  return 0;
}

}  // namespace

bool startDetachedThread(std::function<void()>& work) {
  auto owned = std::make_unique<std::function<void()>>(std::move(work));
  HANDLE thread = CreateThread(nullptr, stackReservation, runWork, owned.get(),
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) {
    work = std::move(*owned);  // refused: the work stays with the caller
    return false;
  }
  owned.release();  // the thread owns the work now
  CloseHandle(thread);
  return true;
}

}  // namespace os
