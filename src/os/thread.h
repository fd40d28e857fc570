#pragma once

#include <functional>

namespace os {

// Starts the work on a detached thread with a small stack and takes it over.
// Returns false when the system refuses a new thread; the work is then left
// with the caller, not started, so that it can run another way.
[[nodiscard]] bool startDetachedThread(std::function<void()>& work);

}  // namespace os
