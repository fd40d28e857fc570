#include "os/file_lock.h"

#include <windows.h>

#include <optional>
#include <utility>

#include "os/windows/file_identity.h"
#include "os/windows/system_message.h"
#include "os/windows/wide.h"

namespace os {

namespace {

HANDLE toHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// A byte-range lock on Windows also refuses reads through every other handle,
// this job's own reading handle included. The lock is therefore taken on one
// byte far past the end of any DAT file, where it keeps out only the other
// runs that ask for the same byte.
constexpr std::uint64_t lockOffset = std::uint64_t{1} << 62;

// The path names nothing any more: the file was moved or deleted.
bool isGone(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

std::optional<FileIdentity> identityOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) return std::nullopt;
  return windows::identityOf(information);
}

// Opens the path for the lock: every kind of sharing, so that this job's own
// reading handle, other runs and the move of the file go through.
HANDLE openShared(const std::wstring& apiForm, DWORD access) {
  return CreateFileW(apiForm.c_str(), access,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

Result<FileLock> FileLock::tryLock(const File& opened) {
  HANDLE openedHandle = toHandle(opened.handle_);
  std::optional<FileIdentity> openedIdentity = identityOf(openedHandle);
  if (GetFileType(openedHandle) != FILE_TYPE_DISK || !openedIdentity) {
    return FileLock(State::notSupported);  // a pipe or a device: nothing to share
  }
  const std::string& path = opened.path();
  const std::wstring apiForm = windows::apiPath(path);
  HANDLE handle = openShared(apiForm, GENERIC_READ);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (isGone(code)) return FileLock(State::movedOrReplaced);
    return std::unexpected(windows::systemError("open", path, code));
  }
  FileLock lock(reinterpret_cast<Handle>(handle));
  if (identityOf(handle) != openedIdentity) {
    lock.release();
    lock.state_ = State::movedOrReplaced;
    return lock;
  }
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(lockOffset);
  where.OffsetHigh = static_cast<DWORD>(lockOffset >> 32);
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
    lock.state_ =
        GetLastError() == ERROR_LOCK_VIOLATION ? State::heldElsewhere : State::notSupported;
    lock.release();
    return lock;
  }
  // Another run may have moved the file away between the open and the lock;
  // from now on nobody who asks for the lock can.
  HANDLE current = openShared(apiForm, 0);
  if (current == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (!isGone(code)) return std::unexpected(windows::systemError("open", path, code));
    lock.release();
    lock.state_ = State::movedOrReplaced;
    return lock;
  }
  std::optional<FileIdentity> currentIdentity = identityOf(current);
  CloseHandle(current);
  if (currentIdentity != openedIdentity) {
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
  if (open_) CloseHandle(toHandle(handle_));
  open_ = false;
}

}  // namespace os
