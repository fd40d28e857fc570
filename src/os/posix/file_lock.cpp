#include "os/file_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/posix/system_message.h"

namespace os {

namespace {

FileIdentity identityOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// Closes a descriptor that holds no lock worth keeping.
FileLock::State closeWith(int descriptor, FileLock::State state) {
  ::close(descriptor);
  return state;
}

}  // namespace

util::Result<FileLock> FileLock::tryLock(const std::string& path) {
  // Not blocking: the open must not wait for a writer, should the path name
  // a pipe; and a terminal it names must not become the process's own.
  int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    return std::unexpected(operationError("open", path, posix::systemMessage(errno)));
  }
  struct stat locked {};
  if (fstat(descriptor, &locked) != 0 || !S_ISREG(locked.st_mode)) {
    // A pipe, a device or a folder: nothing another run could share.
    return FileLock(closeWith(descriptor, State::notSupported));
  }
  int taken;
  do {
    taken = flock(descriptor, LOCK_EX | LOCK_NB);
  } while (taken != 0 && errno == EINTR);
  if (taken != 0) {
    return FileLock(
        closeWith(descriptor, errno == EWOULDBLOCK ? State::heldElsewhere : State::notSupported));
  }
  return FileLock(descriptor, identityOf(locked));
}

}  // namespace os
