#include "os/file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/posix/file_status.h"
#include "os/posix/system_message.h"

namespace os {

namespace {

using posix::kNeverWaiting;
using posix::openError;

int toDescriptor(std::intptr_t handle) { return static_cast<int>(handle); }

// The path names nothing any more: the file was moved or deleted.
bool isGone(int errorNumber) { return errorNumber == ENOENT || errorNumber == ENOTDIR; }

bool isSymbolicLink(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// The file that a path names now; none when it names nothing or no
// ordinary file.
std::optional<FileSnapshot> snapshotAt(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return posix::snapshotOf(status);
}

util::Error renameError(const std::string& from, const std::string& to, std::string_view cause) {
  return operationError("rename", from + " " + to, cause);
}

}  // namespace

void OwnedHandle::closeNative(Native native) noexcept { ::close(toDescriptor(native)); }

util::Result<File> File::adoptOrdinary(OwnedHandle::Native handle, const std::string& path) {
  File file(handle, path);
  const int descriptor = toDescriptor(handle);
  auto ordinary = posix::ordinaryFile(descriptor, path);
  if (!ordinary) return std::unexpected(std::move(ordinary.error()));
  file.knownIdentity_ = ordinary->identity;
  posix::waitFromNowOn(descriptor);
  return file;
}

util::Result<File> File::openForReading(const std::string& path) {
  int descriptor = ::open(path.c_str(), O_RDONLY | kNeverWaiting);
  if (descriptor < 0) return std::unexpected(openError(path, errno));
  return adoptOrdinary(descriptor, path);
}

util::Result<std::optional<File>> File::openForReadingIfStill(const std::string& path,
                                                              const FileIdentity& file) {
  int descriptor = ::open(path.c_str(), O_RDONLY | kNeverWaiting);
  if (descriptor < 0) {
    if (isGone(errno)) return std::nullopt;
    return std::unexpected(openError(path, errno));
  }
  File opened(descriptor, path);
  // Only an ordinary file has a disk identity.
  if (opened.diskIdentity() != file) return std::nullopt;
  opened.knownIdentity_ = file;
  posix::waitFromNowOn(descriptor);
  return opened;
}

util::Result<File> File::openForWriting(const std::string& path) {
  // A link at the name is never followed: whoever can write the folder could
  // otherwise make the program empty and write any file it may write.
  int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | kNeverWaiting, 0666);
  if (descriptor < 0) {
    int errorNumber = errno;
    if (errorNumber == ELOOP && isSymbolicLink(path)) {
      return std::unexpected(operationError("open", path, kIsASymbolicLink));
    }
    return std::unexpected(openError(path, errorNumber));
  }
  return adoptOrdinary(descriptor, path);
}

util::Result<> File::truncate() {
  // Only ordinary files are opened, so there is always something to empty.
  while (ftruncate(toDescriptor(handle_.get()), 0) != 0) {
    if (errno != EINTR) {
      return std::unexpected(operationError("open", path_, posix::systemMessage(errno)));
    }
  }
  return {};
}

util::Result<> File::sync() {
  while (fdatasync(toDescriptor(handle_.get())) != 0) {
    if (errno != EINTR) {
      return std::unexpected(operationError("sync", path_, posix::systemMessage(errno)));
    }
  }
  return {};
}

void File::startWriteBack(std::uint64_t offset, std::uint64_t length) {
#if defined(SYNC_FILE_RANGE_WRITE)
  // Only starts the writing: a failure of it is kept by the system for the
  // next fdatasync, which reports it.
  sync_file_range(toDescriptor(handle_.get()), static_cast<off_t>(offset),
                  static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
#else
  (void)offset;
  (void)length;
#endif
}

std::optional<FileIdentity> File::diskIdentity() const {
  if (knownIdentity_) return knownIdentity_;
  std::optional<FileSnapshot> now = snapshot();
  if (!now) return std::nullopt;
  return now->identity;
}

std::optional<FileSnapshot> File::snapshot() const {
  struct stat status {};
  if (fstat(toDescriptor(handle_.get()), &status) != 0 || !S_ISREG(status.st_mode))
    return std::nullopt;
  return posix::snapshotOf(status);
}

ReadOutcome File::read(std::span<char> into) {
  for (;;) {
    ssize_t count = ::read(toDescriptor(handle_.get()), into.data(), into.size());
    if (count > 0) return {static_cast<std::size_t>(count), ReadOutcome::Status::data, {}};
    if (count == 0) return {0, ReadOutcome::Status::endOfFile, {}};
    if (errno == EINTR) continue;
    return {0, ReadOutcome::Status::failure,
            operationError("read", path_, posix::systemMessage(errno))};
  }
}

WriteOutcome File::write(std::span<const char> bytes) {
  // A file system that fills up takes the bytes that still fit and refuses
  // the rest only on the next call: that call is made, so that the failure
  // comes back with its cause, as it does where a write is all or nothing.
  std::size_t taken = 0;
  while (taken < bytes.size()) {
    ssize_t count =
        ::write(toDescriptor(handle_.get()), bytes.data() + taken, bytes.size() - taken);
    if (count > 0) {
      taken += static_cast<std::size_t>(count);
    } else if (count == 0) {
      break;  // took nothing and said nothing: the caller sees a short write
    } else if (errno != EINTR) {
      return {taken, operationError("write", path_, posix::systemMessage(errno))};
    }
  }
  return {taken, std::nullopt};
}

util::Result<> File::close() {
  if (!handle_.isOpen()) return {};
  // The descriptor is gone even when close reports a failure.
  if (::close(toDescriptor(handle_.release())) != 0) {
    return std::unexpected(operationError("close", path_, posix::systemMessage(errno)));
  }
  return {};
}

bool pathNamesFile(const std::string& path, const FileIdentity& file) {
  std::optional<FileSnapshot> named = snapshotAt(path);
  return named && named->identity == file;
}

util::Result<> moveFileIfUnchanged(const std::string& from, const std::string& to,
                                   const FileSnapshot& converted) {
  if (snapshotAt(from) != converted) {
    return std::unexpected(renameError(from, to, kChangedWhileConverted));
  }
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return std::unexpected(renameError(from, to, posix::systemMessage(errno)));
  }
  // The check and the rename are two steps: a file that took the name in
  // between has been moved in place of the one converted. It goes back,
  // unless yet another file has the name by now, which is never replaced.
  std::optional<FileSnapshot> arrived = snapshotAt(to);
  if (!arrived || arrived->identity != converted.identity) {
    renameat2(AT_FDCWD, to.c_str(), AT_FDCWD, from.c_str(), RENAME_NOREPLACE);
    return std::unexpected(renameError(from, to, kChangedWhileConverted));
  }
  // A rename between two names of one file does nothing and succeeds.
  std::optional<FileSnapshot> left = snapshotAt(from);
  if (left && left->identity == converted.identity) {
    return std::unexpected(renameError(from, to, kNothingMoved));
  }
  return {};
}

}  // namespace os
