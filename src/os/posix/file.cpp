#include "os/file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/posix/system_message.h"

namespace os {

namespace {

// A folder is never a file to convert or to write; say so in the same words
// on every platform.
constexpr std::string_view isADirectory = "is a directory";

Error openError(const std::string& path, int errorNumber) {
  if (errorNumber == EISDIR) return operationError("open", path, isADirectory);
  return operationError("open", path, posix::systemMessage(errorNumber));
}

int toDescriptor(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

File::File(Handle handle, std::string path)
    : handle_(handle), path_(std::move(path)), open_(true) {}

File::File(File&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)), open_(other.open_) {
  other.open_ = false;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    open_ = other.open_;
    other.open_ = false;
  }
  return *this;
}

File::~File() { release(); }

void File::release() noexcept {
  if (open_) ::close(toDescriptor(handle_));
  open_ = false;
}

Result<File> File::openForReading(const std::string& path) {
  int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return std::unexpected(openError(path, errno));
  File file(descriptor, path);
  struct stat status {};
  if (fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
    return std::unexpected(openError(path, EISDIR));
  }
  return file;
}

Result<File> File::createForWriting(const std::string& path) {
  int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (descriptor < 0) return std::unexpected(openError(path, errno));
  return File(descriptor, path);
}

ReadOutcome File::read(std::span<char> into) {
  for (;;) {
    ssize_t count = ::read(toDescriptor(handle_), into.data(), into.size());
    if (count > 0) return {static_cast<std::size_t>(count), ReadOutcome::Status::data, {}};
    if (count == 0) return {0, ReadOutcome::Status::endOfFile, {}};
    if (errno == EINTR) continue;
    return {0, ReadOutcome::Status::failure,
            operationError("read", path_, posix::systemMessage(errno))};
  }
}

WriteOutcome File::write(std::span<const char> bytes) {
  for (;;) {
    ssize_t count = ::write(toDescriptor(handle_), bytes.data(), bytes.size());
    if (count >= 0) return {static_cast<std::size_t>(count), std::nullopt};
    if (errno == EINTR) continue;
    return {0, operationError("write", path_, posix::systemMessage(errno))};
  }
}

Result<> File::close() {
  if (!open_) return {};
  open_ = false;  // the descriptor is gone even when close reports a failure
  if (::close(toDescriptor(handle_)) != 0) {
    return std::unexpected(operationError("close", path_, posix::systemMessage(errno)));
  }
  return {};
}

Result<> moveFileReplacing(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return std::unexpected(operationError("rename", from + " " + to, posix::systemMessage(errno)));
  }
  return {};
}

}  // namespace os
