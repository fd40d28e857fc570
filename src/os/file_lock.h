#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "os/error.h"
#include "os/file.h"
#include "os/owned_handle.h"

namespace os {

// An exclusive lock that keeps two runs of the program from converting one
// DAT file at the same time. It is taken before the file is opened for
// reading and held through a handle of its own, so that the file can be
// read, closed and moved while the lock stays; it ends with the object (or
// with the process, if that is killed). The handle lets others read, write
// and move the file, so that it never stands in the way of the run that
// holds the lock.
class FileLock {
 public:
  enum class State {
    held,           // this run has the file
    heldElsewhere,  // another run holds the lock
    notSupported,   // the file or its file system cannot be locked
  };

  // Opens the file for the lock alone and tries once, without waiting, to
  // lock it. A file that cannot be opened gives "open <path>: cause", as
  // opening it for reading would. Another run may have moved the file away
  // between the open and the lock: whether the path still names the locked
  // file is for the caller to check, once it holds the lock, when it opens
  // the path again (File::openForReadingIfStill).
  [[nodiscard]] static util::Result<FileLock> tryLock(const std::string& path);

  State state() const { return state_; }
  // The file that is locked; none unless the lock is held.
  std::optional<FileIdentity> lockedFile() const { return lockedFile_; }

 private:
  explicit FileLock(State state) : state_(state) {}
  // Closing the handle ends the lock.
  FileLock(OwnedHandle::Native handle, FileIdentity file)
      : handle_(handle), state_(State::held), lockedFile_(file) {}

  OwnedHandle handle_;
  State state_;
  std::optional<FileIdentity> lockedFile_;
};

}  // namespace os
