#pragma once

#include <functional>

namespace os {

// Starts the work on a detached thread with a small stack. Returns false when
// the system refuses a new thread; the work has then not been started.
bool startDetachedThread(std::function<void()> work);

}  // namespace os
