#pragma once

#include <cstdint>
#include <string>

#include "os/error.h"
#include "os/file.h"

namespace os {

// An exclusive lock that keeps two runs of the program from converting one
// DAT file at the same time. It is held through a handle of its own, so the
// file can be closed and moved while the lock stays; it ends with the object
// (or with the process, if that is killed).
class FileLock {
 public:
  enum class State {
    held,             // this run has the file
    heldElsewhere,    // another run holds the lock
    movedOrReplaced,  // the path no longer names the file that was opened
    notSupported,     // the file or its file system cannot be locked
  };

  // Tries once, without waiting, to lock the file that `opened` reads, and
  // then checks that its path still names that file. A handle for the lock
  // that cannot be opened for another cause gives the failure "open <path>:
  // cause".
  [[nodiscard]] static Result<FileLock> tryLock(const File& opened);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  State state() const { return state_; }

 private:
  using Handle = std::intptr_t;
  explicit FileLock(State state) : state_(state) {}
  explicit FileLock(Handle handle) : handle_(handle), open_(true), state_(State::held) {}
  void release() noexcept;

  Handle handle_ = 0;
  bool open_ = false;
  State state_;
};

}  // namespace os
