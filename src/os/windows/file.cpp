#include "os/file.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "os/windows/file_identity.h"
#include "os/windows/system_message.h"
#include "os/windows/wide.h"

namespace os {

namespace {

HANDLE toHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::intptr_t fromHandle(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// Others may read and write the file while it is open, but not delete or
// rename it.
constexpr DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

bool isFolder(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The system refuses to open a folder as a file with "access denied"; the
// program says what it is instead.
Error openError(const std::string& path, const std::wstring& apiForm, DWORD code) {
  if (isFolder(apiForm)) return operationError("open", path, "is a directory");
  return windows::systemError("open", path, code);
}

Result<HANDLE> openHandle(const std::string& path, DWORD access, DWORD disposition) {
  std::wstring apiForm = windows::apiPath(path);
  HANDLE handle = CreateFileW(apiForm.c_str(), access, sharing, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    return std::unexpected(openError(path, apiForm, code));
  }
  return handle;
}

}  // namespace

File::File(Handle handle, std::string path)
    : handle_(handle), path_(std::move(path)), open_(true) {}

Result<File> File::openForReading(const std::string& path) {
  Result<HANDLE> handle = openHandle(path, GENERIC_READ, OPEN_EXISTING);
  if (!handle) return std::unexpected(std::move(handle.error()));
  return File(fromHandle(*handle), path);
}

Result<File> File::openForWriting(const std::string& path) {
  Result<HANDLE> handle = openHandle(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  if (!handle) return std::unexpected(std::move(handle.error()));
  return File(fromHandle(*handle), path);
}

Result<> File::truncate() {
  HANDLE handle = toHandle(handle_);
  if (GetFileType(handle) != FILE_TYPE_DISK) return {};
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) || !SetEndOfFile(handle)) {
    DWORD code = GetLastError();
    return std::unexpected(windows::systemError("open", path_, code));
  }
  return {};
}

Result<> File::sync() {
  HANDLE handle = toHandle(handle_);
  // The console, NUL or a pipe hold nothing to force to disk.
  if (GetFileType(handle) != FILE_TYPE_DISK) return {};
  if (!FlushFileBuffers(handle)) {
    DWORD code = GetLastError();
    return std::unexpected(windows::systemError("sync", path_, code));
  }
  return {};
}

std::optional<FileIdentity> File::diskIdentity() const {
  HANDLE handle = toHandle(handle_);
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &information)) {
    return std::nullopt;
  }
  return windows::identityOf(information);
}

File::File(File&& other) noexcept
    : handle_(other.handle_),
      path_(std::move(other.path_)),
      open_(std::exchange(other.open_, false)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    open_ = std::exchange(other.open_, false);
  }
  return *this;
}

File::~File() { release(); }

void File::release() noexcept {
  if (open_) CloseHandle(toHandle(handle_));
  open_ = false;
}

ReadOutcome File::read(std::span<char> into) {
  DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(into.size(), MAXDWORD));
  DWORD got = 0;
  if (!ReadFile(toHandle(handle_), into.data(), wanted, &got, nullptr)) {
    DWORD code = GetLastError();
    // The end of a file or of a pipe whose writer has gone.
    if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) {
      return {got, ReadOutcome::Status::endOfFile, {}};
    }
    return {got, ReadOutcome::Status::failure, windows::systemError("read", path_, code)};
  }
  if (got == 0 && wanted != 0) return {0, ReadOutcome::Status::endOfFile, {}};
  return {got, ReadOutcome::Status::data, {}};
}

WriteOutcome File::write(std::span<const char> bytes) {
  // A write the system takes only in part is finished here, so that when the
  // next call fails its cause comes back, as on every other platform.
  std::size_t taken = 0;
  while (taken < bytes.size()) {
    DWORD offered = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - taken, MAXDWORD));
    DWORD got = 0;
    if (!WriteFile(toHandle(handle_), bytes.data() + taken, offered, &got, nullptr)) {
      DWORD code = GetLastError();
      return {taken + got, windows::systemError("write", path_, code)};
    }
    if (got == 0) break;  // took nothing and said nothing: the caller sees a short write
    taken += got;
  }
  return {taken, std::nullopt};
}

Result<> File::close() {
  if (!open_) return {};
  open_ = false;
  if (!CloseHandle(toHandle(handle_))) {
    DWORD code = GetLastError();
    return std::unexpected(windows::systemError("close", path_, code));
  }
  return {};
}

Result<> moveFileReplacing(const std::string& from, const std::string& to) {
  std::wstring fromApi = windows::apiPath(from);
  std::wstring toApi = windows::apiPath(to);
  if (!MoveFileExW(fromApi.c_str(), toApi.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DWORD code = GetLastError();
    std::string paths;
    paths.append(from).append(" ").append(to);
    return std::unexpected(windows::systemError("rename", paths, code));
  }
  return {};
}

}  // namespace os
