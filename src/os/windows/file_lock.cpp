#include "os/file_lock.h"

#include <windows.h>

#include <optional>

#include "os/windows/file_identity.h"
#include "os/windows/system_message.h"
#include "os/windows/wide.h"

namespace os {

namespace {

// A byte-range lock on Windows also refuses reads through every other handle,
// this job's own reading handle included. The lock is therefore taken on one
// byte far past the end of any DAT file, where it keeps out only the other
// runs that ask for the same byte.
constexpr std::uint64_t kLockOffset = std::uint64_t{1} << 62;

// Opens the path with every kind of sharing, so that this job's own reading
// handle, other runs and the move of the file all go through; a folder opens
// too, to be told apart.
HANDLE openShared(const std::wstring& apiForm) {
  return CreateFileW(apiForm.c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

FileLock::State closeWith(HANDLE handle, FileLock::State state) {
  CloseHandle(handle);
  return state;
}

}  // namespace

util::Result<FileLock> FileLock::tryLock(const std::string& path) {
  const std::wstring apiForm = windows::apiPath(path);
  HANDLE handle = openShared(apiForm);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    return std::unexpected(windows::systemError("open", path, code));
  }
  std::optional<FileIdentity> locked = windows::diskFileIdentity(handle);
  if (!locked) return FileLock(closeWith(handle, State::notSupported));
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(kLockOffset);
  where.OffsetHigh = static_cast<DWORD>(kLockOffset >> 32);
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
    return FileLock(closeWith(handle, GetLastError() == ERROR_LOCK_VIOLATION
                                          ? State::heldElsewhere
                                          : State::notSupported));
  }
  return FileLock(reinterpret_cast<OwnedHandle::Native>(handle), *locked);
}

}  // namespace os
