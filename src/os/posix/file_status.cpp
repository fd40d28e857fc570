#include "os/posix/file_status.h"

#include <errno.h>

#include "os/posix/system_message.h"

namespace os::posix {

util::Error openError(const std::string& path, int errorNumber) {
  if (errorNumber == EISDIR) return operationError("open", path, kIsADirectory);
  return operationError("open", path, systemMessage(errorNumber));
}

util::Result<FileSnapshot> ordinaryFile(int descriptor, const std::string& path) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0) return std::unexpected(openError(path, errno));
  if (S_ISDIR(status.st_mode)) return std::unexpected(openError(path, EISDIR));
  if (!S_ISREG(status.st_mode)) {
    return std::unexpected(operationError("open", path, kNotARegularFile));
  }
  return snapshotOf(status);
}

// O_NONBLOCK is the only status flag the opens ask for; O_CLOEXEC is a
// descriptor flag, which F_SETFL leaves alone.
void waitFromNowOn(int descriptor) { fcntl(descriptor, F_SETFL, 0); }

FileSnapshot snapshotOf(const struct stat& status) {
  constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
  return {{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)},
          static_cast<std::uint64_t>(status.st_size),
          static_cast<std::int64_t>(status.st_mtim.tv_sec) * kNanosecondsPerSecond +
              status.st_mtim.tv_nsec};
}

}  // namespace os::posix
