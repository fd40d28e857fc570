#pragma once

namespace os::windows {

// Waits, a few seconds at most, until every thread that startDetachedThread
// started has ended. A job signals its completion just before its thread
// returns; ending the process only after those last steps keeps the exit
// short and orderly, which Wine needs to report the exit status instead of
// killing a process that is slow to go.
void waitForStartedThreads();

}  // namespace os::windows
