#include "os/file_lock.h"

#include <windows.h>

#include <optional>

#include "os/windows/file_identity.h"
#include "os/windows/system_message.h"
#include "os/windows/wide.h"

namespace os {

namespace {

// A byte-range lock on Windows also refuses reads and writes through every
// other handle, this job's own included. The lock is therefore taken on one
// byte far past the end of any file, where it keeps out only the other
// holders that ask for the same byte.
constexpr std::uint64_t kLockOffset = std::uint64_t{1} << 62;

// Opens the path with every kind of sharing, so that this job's own handles,
// other runs and the move of the file all go through; a folder opens too, to
// be told apart.
HANDLE openShared(const std::wstring& apiForm) {
  return CreateFileW(apiForm.c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

OwnedHandle::Native fromHandle(HANDLE handle) {
  return reinterpret_cast<OwnedHandle::Native>(handle);
}

}  // namespace

util::Result<FileLock> FileLock::open(const std::string& path) {
  HANDLE handle = openShared(windows::apiPath(path));
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    return std::unexpected(windows::systemError("open", path, code));
  }
  OwnedHandle owned(fromHandle(handle));
  std::optional<FileIdentity> file = windows::diskFileIdentity(handle);
  if (!file) {
    BY_HANDLE_FILE_INFORMATION information{};
    const bool folder = GetFileType(handle) == FILE_TYPE_DISK &&
                        GetFileInformationByHandle(handle, &information) &&
                        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return std::unexpected(operationError("open", path, folder ? kIsADirectory : kNotARegularFile));
  }
  return FileLock(owned.release(), *file);
}

util::Result<FileLock> FileLock::onOpenFile(const File& file) {
  HANDLE original = reinterpret_cast<HANDLE>(file.handle_.get());
  std::optional<FileIdentity> identity = windows::diskFileIdentity(original);
  if (!identity) return std::unexpected(operationError("open", file.path_, kNotARegularFile));
  // A second handle on the same open file: a lock belongs to the open file,
  // which stays open, locked, when the file's own handle is closed.
  HANDLE duplicate = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &duplicate, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    DWORD code = GetLastError();
    return std::unexpected(windows::systemError("open", file.path_, code));
  }
  return FileLock(fromHandle(duplicate), *identity);
}

FileLock::State FileLock::tryLock() {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(kLockOffset);
  where.OffsetHigh = static_cast<DWORD>(kLockOffset >> 32);
  if (LockFileEx(reinterpret_cast<HANDLE>(handle_.get()),
                 LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
    return State::held;
  }
  return GetLastError() == ERROR_LOCK_VIOLATION ? State::heldElsewhere : State::notSupported;
}

}  // namespace os
