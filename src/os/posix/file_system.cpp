#include "os/file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/folder.h"
#include "os/posix/system_message.h"

namespace os {

namespace {

int descriptorOf(FileSystem::Handle handle) { return static_cast<int>(handle); }

// What EINVAL means depends on the call: an operation the file system does
// not have only where the call says so (renameat2 given flags the file
// system does not support, a sync of an object that cannot be synced);
// elsewhere an argument the call refuses, a failure like any other.
enum class Invalid { argument, notSupported };

FileFault faultOf(int errorNumber, Invalid invalid = Invalid::argument) {
  using Kind = FileFault::Kind;
  Kind kind = Kind::other;
  switch (errorNumber) {
    case ENOENT:
    case ENOTDIR:
      kind = Kind::gone;
      break;
    case EEXIST:
      kind = Kind::exists;
      break;
    case EWOULDBLOCK:
      kind = Kind::wouldBlock;
      break;
    case EISDIR:
      kind = Kind::isDirectory;
      break;
    case ELOOP:
      kind = Kind::loop;
      break;
    case EINVAL:
      if (invalid == Invalid::notSupported) kind = Kind::notSupported;
      break;
    case ENOSYS:
    case EOPNOTSUPP:
      kind = Kind::notSupported;
      break;
    default:
      break;
  }
  return {kind, posix::systemMessage(errorNumber)};
}

template <typename T = void>
[[nodiscard]] FileResult<T> lastFault(Invalid invalid = Invalid::argument) {
  return std::unexpected(faultOf(errno, invalid));
}

FileStatus statusOf(const struct stat& status) {
  constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
  using Kind = FileStatus::Kind;
  Kind kind = Kind::other;
  if (S_ISREG(status.st_mode)) kind = Kind::ordinary;
  if (S_ISDIR(status.st_mode)) kind = Kind::directory;
  if (S_ISLNK(status.st_mode)) kind = Kind::symbolicLink;
  return {kind,
          {{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)},
           static_cast<std::uint64_t>(status.st_size),
           static_cast<std::int64_t>(status.st_mtim.tv_sec) * kNanosecondsPerSecond +
               status.st_mtim.tv_nsec},
          static_cast<std::uint64_t>(status.st_nlink)};
}

int openFlags(OpenMode mode, Waiting waiting) {
  // An open that may not wait never blocks on a pipe until a writer comes,
  // nor on a lease; a terminal at a name never becomes the process's own.
  int flags = O_CLOEXEC | O_NOCTTY | (waiting == Waiting::never ? O_NONBLOCK : 0);
  switch (mode) {
    case OpenMode::lock:
    case OpenMode::reading:
      return flags | O_RDONLY;
    case OpenMode::writing:
      return flags | O_RDWR | O_CREAT | O_NOFOLLOW;
  }
  return flags;
}

// Calls the system again for as long as a signal interrupts it.
template <typename Call>
auto retried(Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

class PosixFileSystem final : public FileSystem {
 public:
  FileResult<Handle> open(const std::string& path, OpenMode mode, Waiting waiting) override {
    const int descriptor =
        retried([&] { return ::open(path.c_str(), openFlags(mode, waiting), 0666); });
    if (descriptor < 0) return lastFault<Handle>();
    // Reads and writes wait as usual: only the open itself may not.
    if (waiting == Waiting::never && mode != OpenMode::lock) fcntl(descriptor, F_SETFL, 0);
    return descriptor;
  }

  FileResult<FileStatus> status(Handle handle) override {
    struct stat status {};
    if (fstat(descriptorOf(handle), &status) != 0) return lastFault<FileStatus>();
    return statusOf(status);
  }

  FileResult<FileStatus> statusAt(const std::string& path, LinkAtName link) override {
    struct stat status {};
    const int failed =
        link == LinkAtName::follow ? stat(path.c_str(), &status) : lstat(path.c_str(), &status);
    if (failed != 0) return lastFault<FileStatus>();
    return statusOf(status);
  }

  FileResult<Handle> duplicate(Handle handle) override {
    const int descriptor = fcntl(descriptorOf(handle), F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0) return lastFault<Handle>();
    return descriptor;
  }

  LockState tryLock(Handle handle) override {
    if (retried([&] { return flock(descriptorOf(handle), LOCK_EX | LOCK_NB); }) == 0) {
      return LockState::held;
    }
    return errno == EWOULDBLOCK ? LockState::heldElsewhere : LockState::notSupported;
  }

  FileResult<std::size_t> read(Handle handle, std::span<char> into) override {
    const ssize_t count =
        retried([&] { return ::read(descriptorOf(handle), into.data(), into.size()); });
    if (count < 0) return lastFault<std::size_t>();
    return static_cast<std::size_t>(count);
  }

  FileResult<std::size_t> write(Handle handle, std::span<const char> bytes) override {
    const ssize_t count =
        retried([&] { return ::write(descriptorOf(handle), bytes.data(), bytes.size()); });
    if (count < 0) return lastFault<std::size_t>();
    return static_cast<std::size_t>(count);
  }

  FileResult<> truncate(Handle handle) override {
    if (retried([&] { return ftruncate(descriptorOf(handle), 0); }) != 0) return lastFault();
    return {};
  }

  FileResult<> sync(Handle handle) override {
    if (retried([&] { return fdatasync(descriptorOf(handle)); }) != 0) {
      return lastFault(Invalid::notSupported);
    }
    return {};
  }

  void startWriteBack(Handle handle, std::uint64_t offset, std::uint64_t length) override {
#if defined(SYNC_FILE_RANGE_WRITE)
    // Only starts the writing: a failure of it is kept by the system for the
    // next fdatasync, which reports it.
    sync_file_range(descriptorOf(handle), static_cast<off_t>(offset), static_cast<off_t>(length),
                    SYNC_FILE_RANGE_WRITE);
#else
    (void)handle;
    (void)offset;
    (void)length;
#endif
  }

  FileResult<> close(Handle handle) override {
    // The descriptor is gone even when close reports a failure.
    if (::close(descriptorOf(handle)) != 0) return lastFault();
    return {};
  }

  FileResult<> rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return lastFault();
    return {};
  }

  FileResult<> renameNoReplace(const std::string& from, const std::string& to) override {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
      return lastFault(Invalid::notSupported);
    }
    return {};
  }

  FileResult<> link(const std::string& from, const std::string& to) override {
    if (::link(from.c_str(), to.c_str()) != 0) return lastFault();
    return {};
  }

  FileResult<> remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) return lastFault();
    return {};
  }

  util::Result<std::vector<FolderEntry>> list(const std::string& path) override {
    return listFolder(path);
  }

  FileResult<> makeFolder(const std::string& path) override {
    if (::mkdir(path.c_str(), 0777) != 0) return lastFault();
    return {};
  }

  FileResult<> removeFolder(const std::string& path) override {
    if (::rmdir(path.c_str()) == 0) return {};
    // A folder that still holds names gives either error.
    const int errorNumber = errno;
    FileFault fault = faultOf(errorNumber);
    if (errorNumber == ENOTEMPTY || errorNumber == EEXIST) fault.kind = FileFault::Kind::notEmpty;
    return std::unexpected(std::move(fault));
  }

  FileResult<> syncFolder(const std::string& path) override {
    const int descriptor =
        retried([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (descriptor < 0) return lastFault();
    const int synced = retried([&] { return fsync(descriptor); });
    const int errorNumber = errno;
    ::close(descriptor);
    if (synced != 0) return std::unexpected(faultOf(errorNumber, Invalid::notSupported));
    return {};
  }
};

}  // namespace

FileSystem& systemFileSystem() {
  static PosixFileSystem files;
  return files;
}

}  // namespace os
