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
constexpr DWORD kSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

bool isFolder(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The path names nothing any more: the file was moved or deleted.
bool isGone(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// The system refuses to open a folder as a file with "access denied"; the
// program says what it is instead.
util::Error openError(const std::string& path, const std::wstring& apiForm, DWORD code) {
  if (isFolder(apiForm)) return operationError("open", path, kIsADirectory);
  return windows::systemError("open", path, code);
}

HANDLE createHandle(const std::wstring& apiForm, DWORD access, DWORD disposition) {
  return CreateFileW(apiForm.c_str(), access, kSharing, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

util::Result<HANDLE> openHandle(const std::string& path, DWORD access, DWORD disposition) {
  std::wstring apiForm = windows::apiPath(path);
  HANDLE handle = createHandle(apiForm, access, disposition);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    return std::unexpected(openError(path, apiForm, code));
  }
  return handle;
}

}  // namespace

void OwnedHandle::closeNative(Native native) noexcept { CloseHandle(toHandle(native)); }

util::Result<File> File::openForReading(const std::string& path) {
  util::Result<HANDLE> handle = openHandle(path, GENERIC_READ, OPEN_EXISTING);
  if (!handle) return std::unexpected(std::move(handle.error()));
  return File(fromHandle(*handle), path);
}

util::Result<std::optional<File>> File::openForReadingIfStill(const std::string& path,
                                                              const FileIdentity& file) {
  const std::wstring apiForm = windows::apiPath(path);
  HANDLE handle = createHandle(apiForm, GENERIC_READ, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (isGone(code) || isFolder(apiForm)) return std::nullopt;
    return std::unexpected(windows::systemError("open", path, code));
  }
  File opened(fromHandle(handle), path);
  if (opened.diskIdentity() != file) return std::nullopt;
  return opened;
}

util::Result<File> File::openForWriting(const std::string& path) {
  util::Result<HANDLE> handle = openHandle(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  if (!handle) return std::unexpected(std::move(handle.error()));
  return File(fromHandle(*handle), path);
}

util::Result<> File::truncate() {
  HANDLE handle = toHandle(handle_.get());
  if (GetFileType(handle) != FILE_TYPE_DISK) return {};
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) || !SetEndOfFile(handle)) {
    DWORD code = GetLastError();
    return std::unexpected(windows::systemError("open", path_, code));
  }
  return {};
}

util::Result<> File::sync() {
  HANDLE handle = toHandle(handle_.get());
  // The console, NUL or a pipe hold nothing to force to disk.
  if (GetFileType(handle) != FILE_TYPE_DISK) return {};
  if (!FlushFileBuffers(handle)) {
    DWORD code = GetLastError();
    return std::unexpected(windows::systemError("sync", path_, code));
  }
  return {};
}

// Windows has no request to start writing part of a file early: the cache
// writes it in its own time, and FlushFileBuffers forces the rest.
void File::startWriteBack(std::uint64_t /*offset*/, std::uint64_t /*length*/) {}

std::optional<FileIdentity> File::diskIdentity() const {
  return windows::diskFileIdentity(toHandle(handle_.get()));
}

ReadOutcome File::read(std::span<char> into) {
  DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(into.size(), MAXDWORD));
  DWORD got = 0;
  if (!ReadFile(toHandle(handle_.get()), into.data(), wanted, &got, nullptr)) {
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
    if (!WriteFile(toHandle(handle_.get()), bytes.data() + taken, offered, &got, nullptr)) {
      DWORD code = GetLastError();
      return {taken + got, windows::systemError("write", path_, code)};
    }
    if (got == 0) break;  // took nothing and said nothing: the caller sees a short write
    taken += got;
  }
  return {taken, std::nullopt};
}

util::Result<> File::close() {
  if (!handle_.isOpen()) return {};
  if (!CloseHandle(toHandle(handle_.release()))) {
    DWORD code = GetLastError();
    return std::unexpected(windows::systemError("close", path_, code));
  }
  return {};
}

util::Result<> moveFileReplacing(const std::string& from, const std::string& to) {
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
