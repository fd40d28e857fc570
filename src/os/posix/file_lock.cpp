#include "os/file_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "os/posix/system_message.h"

namespace os {

namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The path names nothing any more: the file was moved or deleted.
bool isGone(int errorNumber) { return errorNumber == ENOENT || errorNumber == ENOTDIR; }

}  // namespace

Result<FileLock> FileLock::tryLock(const File& opened) {
  struct stat openedStatus {};
  if (fstat(static_cast<int>(opened.handle_), &openedStatus) != 0 ||
      !S_ISREG(openedStatus.st_mode)) {
    return FileLock(State::notSupported);  // a pipe or a device: nothing to share
  }
  const std::string& path = opened.path();
  // Not blocking: the open must not wait for a writer, should the path name
  // a pipe by now.
  int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    if (isGone(errno)) return FileLock(State::movedOrReplaced);
    return std::unexpected(operationError("open", path, posix::systemMessage(errno)));
  }
  FileLock lock(descriptor);
  struct stat lockStatus {};
  if (fstat(descriptor, &lockStatus) != 0 || !sameFile(lockStatus, openedStatus)) {
    lock.release();
    lock.state_ = State::movedOrReplaced;
    return lock;
  }
  int locked;
  do {
    locked = flock(descriptor, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    lock.state_ = errno == EWOULDBLOCK ? State::heldElsewhere : State::notSupported;
    lock.release();
    return lock;
  }
  // Another run may have moved the file away between the open and the lock;
  // from now on nobody who asks for the lock can.
  struct stat pathStatus {};
  if (stat(path.c_str(), &pathStatus) != 0) {
    if (!isGone(errno)) {
      return std::unexpected(operationError("open", path, posix::systemMessage(errno)));
    }
    lock.release();
    lock.state_ = State::movedOrReplaced;
  } else if (!sameFile(pathStatus, openedStatus)) {
    lock.release();
    lock.state_ = State::movedOrReplaced;
  }
  return lock;
}

FileLock::FileLock(FileLock&& other) noexcept
    : handle_(other.handle_), open_(std::exchange(other.open_, false)), state_(other.state_) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = other.handle_;
    open_ = std::exchange(other.open_, false);
    state_ = other.state_;
  }
  return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() noexcept {
  // Closing the handle ends the lock.
  if (open_) ::close(static_cast<int>(handle_));
  open_ = false;
}

}  // namespace os
