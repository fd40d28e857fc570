#pragma once

#include <string>

#include "os/error.h"
#include "os/file.h"
#include "os/owned_handle.h"

namespace os {

// An exclusive lock that keeps two runs of the program from working on one
// file at the same time: a DAT file while it is converted, a CSV file while
// it is written. It is held through a handle of its own, so that the file
// can be read or written, closed and moved while the lock stays; it ends
// with the object (or with the process, if that is killed). The handle lets
// others read, write and move the file, so that it never stands in the way
// of the run that holds the lock.
//
// Within one process, two locks on one file through two opens refuse each
// other as two runs would: the jobs of a run settle that among themselves
// before they lock.
class FileLock {
 public:
  enum class State {
    held,           // this object has the file
    heldElsewhere,  // another holder has it
    notSupported,   // the file system cannot lock it
  };

  // Opens the file at the path for the lock alone, without locking it yet and
  // without waiting at the open. Only an ordinary file is taken: a folder
  // gives "open <path>: is a directory", a pipe, socket or device (also
  // behind a link) "open <path>: not a regular file", any other failure
  // "open <path>: cause", as opening it for reading would.
  [[nodiscard]] static util::Result<FileLock> open(const std::string& path);
  // A lock handle on a file that is already open, such as a CSV file being
  // written, so that the lock outlives the file's own handle.
  [[nodiscard]] static util::Result<FileLock> onOpenFile(const File& file);

  // Tries once, without waiting, to take the lock.
  [[nodiscard]] State tryLock();
  // The file that the handle is open on.
  const FileIdentity& file() const { return file_; }

 private:
  FileLock(OwnedHandle::Native handle, FileIdentity file) : handle_(handle), file_(file) {}

  OwnedHandle handle_;  // closing it ends the lock
  FileIdentity file_;
};

}  // namespace os
