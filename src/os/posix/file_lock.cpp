#include "os/file_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/posix/file_status.h"
#include "os/posix/system_message.h"

namespace os {

util::Result<FileLock> FileLock::open(const std::string& path) {
  int descriptor = ::open(path.c_str(), O_RDONLY | posix::kNeverWaiting);
  if (descriptor < 0) return std::unexpected(posix::openError(path, errno));
  OwnedHandle owned(descriptor);
  // Nothing is read through this handle: it may stay one that never waits.
  auto ordinary = posix::ordinaryFile(descriptor, path);
  if (!ordinary) return std::unexpected(std::move(ordinary.error()));
  return FileLock(owned.release(), ordinary->identity);
}

util::Result<FileLock> FileLock::onOpenFile(const File& file) {
  std::optional<FileIdentity> identity = file.diskIdentity();
  if (!identity) return std::unexpected(operationError("open", file.path_, kNotARegularFile));
  // A second descriptor of the same open file: the lock belongs to the open
  // file, so it stays when the file's own descriptor is closed.
  int descriptor = fcntl(static_cast<int>(file.handle_.get()), F_DUPFD_CLOEXEC, 0);
  if (descriptor < 0) {
    return std::unexpected(operationError("open", file.path_, posix::systemMessage(errno)));
  }
  return FileLock(descriptor, *identity);
}

FileLock::State FileLock::tryLock() {
  int taken;
  do {
    taken = flock(static_cast<int>(handle_.get()), LOCK_EX | LOCK_NB);
  } while (taken != 0 && errno == EINTR);
  if (taken == 0) return State::held;
  return errno == EWOULDBLOCK ? State::heldElsewhere : State::notSupported;
}

}  // namespace os
