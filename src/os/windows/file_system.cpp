#include "os/file_system.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "os/folder.h"
#include "os/windows/own_name.h"
#include "os/windows/owned_handle.h"
#include "os/windows/system_message.h"
#include "os/windows/wide.h"
#include "util/words.h"

namespace os {

namespace {

HANDLE toHandle(FileSystem::Handle handle) { return reinterpret_cast<HANDLE>(handle); }

FileSystem::Handle fromHandle(HANDLE handle) {
  return reinterpret_cast<FileSystem::Handle>(handle);
}

// Others may read and write the file while it is open, but not delete or
// rename it.
constexpr DWORD kReadWriteSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
// For handles that must stand in no one's way: a lock, a look at a name, and
// the program's own moves of the file while either is open.
constexpr DWORD kEverySharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A byte-range lock on Windows also refuses reads and writes through every
// other handle, this job's own included. The lock is therefore taken on one
// byte far past the end of any file, where it keeps out only the other
// holders that ask for the same byte.
constexpr std::uint64_t kLockOffset = std::uint64_t{1} << 62;

FileFault::Kind faultKind(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:  // a file where a folder is wanted
      return FileFault::Kind::gone;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return FileFault::Kind::exists;
    // The system's own words for an operation it does not have, whatever
    // the call; an invalid parameter (EINVAL's like) is a failure like any
    // other.
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return FileFault::Kind::notSupported;
    case ERROR_DIR_NOT_EMPTY:
      return FileFault::Kind::notEmpty;
    default:
      return FileFault::Kind::other;
  }
}

FileFault faultOf(DWORD code) { return FileFault{faultKind(code), windows::systemMessage(code)}; }

// The failure of the call that just failed on this thread.
std::unexpected<FileFault> lastFault() { return std::unexpected(faultOf(GetLastError())); }

// What an open asks of the system: the access, the sharing, what to do where
// the name names nothing, and the flags.
struct OpenRequest {
  DWORD access;
  DWORD sharing;
  DWORD disposition;
  DWORD flags;
};

OpenRequest requestFor(OpenMode mode) {
  switch (mode) {
    case OpenMode::lock:
      // A folder opens too, so that the caller can tell it apart.
      return {GENERIC_READ, kEverySharing, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS};
    case OpenMode::reading:
      // A folder opens too, as on POSIX: the caller tells it apart by its status.
      return {GENERIC_READ, kReadWriteSharing, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS};
    case OpenMode::writing:
      // A link at the name is opened itself, never gone through: whoever can
      // write the folder could otherwise make the program empty and write any
      // file it may write, or create one where a dangling link points. An
      // existing file first; a new one is created only where the name names
      // nothing at all (openForWriting).
      return {GENERIC_READ | GENERIC_WRITE, kReadWriteSharing, OPEN_EXISTING,
              FILE_FLAG_OPEN_REPARSE_POINT};
  }
  return {GENERIC_READ, kReadWriteSharing, OPEN_EXISTING, 0};
}

std::uint64_t joined(DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; }

FileSnapshot snapshotOf(const BY_HANDLE_FILE_INFORMATION& information) {
  return FileSnapshot{{information.dwVolumeSerialNumber,
                       joined(information.nFileIndexHigh, information.nFileIndexLow)},
                      joined(information.nFileSizeHigh, information.nFileSizeLow),
                      static_cast<std::int64_t>(joined(information.ftLastWriteTime.dwHighDateTime,
                                                       information.ftLastWriteTime.dwLowDateTime))};
}

// A reparse point that stands for another name (a symbolic link, a junction)
// is a link, seen only through a handle opened on the point itself (a
// writing open, or a look at a name that keeps links). Any other kind (a
// file that a filter of the system shows in its own way: a cloud
// placeholder, a deduplicated file) is seen so through every handle, and is
// taken as the file or folder it shows.
[[nodiscard]] FileResult<bool> isNameSurrogate(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO information{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &information,
                                    sizeof information)) {
    return lastFault();
  }
  return IsReparseTagNameSurrogate(information.ReparseTag) != FALSE;
}

[[nodiscard]] FileResult<FileStatus::Kind> kindOf(HANDLE handle, DWORD attributes) {
  // A link to a folder carries the folder's attribute too: it is a link first.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FileResult<bool> link = isNameSurrogate(handle);
    if (!link) return std::unexpected(std::move(link.error()));
    if (*link) return FileStatus::Kind::symbolicLink;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileStatus::Kind::directory;
  return FileStatus::Kind::ordinary;
}

// Whether the name itself is a link, as the folder's listing shows it: some
// systems (Wine among them) go through a link to a folder even where the
// open asks for the link itself. A reparse point whose tag the listing does
// not give is taken for a link, as the program never writes through one.
bool isLinkByName(const std::wstring& apiForm) {
  const DWORD attributes = GetFileAttributesW(apiForm.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return false;
  }
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(apiForm.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return true;
  FindClose(search);
  return found.dwReserved0 == 0 || IsReparseTagNameSurrogate(found.dwReserved0);
}

// Whether the name names a folder itself, not a link to one: the system
// refuses a folder where a file is wanted as access denied.
bool isFolder(const std::wstring& apiForm) {
  const DWORD attributes = GetFileAttributesW(apiForm.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

HANDLE openAs(const std::wstring& apiForm, const OpenRequest& request) {
  return CreateFileW(apiForm.c_str(), request.access, request.sharing, nullptr, request.disposition,
                     FILE_ATTRIBUTE_NORMAL | request.flags, nullptr);
}

FileFault ownNameFault(FileFault::Kind kind) {
  return FileFault{kind, kind == FileFault::Kind::otherName
                             ? std::string(util::words::kAnotherFilesName)
                             : windows::systemMessage(ERROR_CANT_RESOLVE_FILENAME)};
}

// The handle, kept only when the name it was opened by is the file's own:
// some systems (Wine among them) go through a link even where the open asks
// for the link itself, and every system finds a file by its short name and in
// any letter case, where the name would reach another file (the CSV file of
// another DAT file, one the program must not empty).
[[nodiscard]] FileResult<HANDLE> keptIfOwnName(HANDLE handle, const std::wstring& apiForm) {
  const std::optional<windows::NameMatch> match = windows::matchName(handle, apiForm);
  if (match == windows::NameMatch::own) return handle;
  const DWORD code = GetLastError();
  CloseHandle(handle);
  if (!match) return std::unexpected(faultOf(code));
  return std::unexpected(ownNameFault(*match == windows::NameMatch::otherName
                                          ? FileFault::Kind::otherName
                                          : FileFault::Kind::loop));
}

// A new file where the name names nothing, or else the existing file by its
// own name. The create comes first: a name that names nothing is the usual
// case, and each look for such a name costs a read of the whole folder on
// systems that find names without letter case over a folder that keeps it
// (Wine), so the create is the only one. A name that the create finds taken
// but the open finds gone is a link that leads nowhere (Wine would create the
// file where it points), or a file removed in between, tried once more.
[[nodiscard]] FileResult<HANDLE> openForWriting(const std::wstring& apiForm,
                                                const OpenRequest& request) {
  OpenRequest create = request;
  create.disposition = CREATE_NEW;
  for (int tries = 0; tries < 2; ++tries) {
    HANDLE created = openAs(apiForm, create);
    if (created != INVALID_HANDLE_VALUE) return created;
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
      return std::unexpected(faultOf(code));
    }
    HANDLE handle = openAs(apiForm, request);
    if (handle != INVALID_HANDLE_VALUE) return keptIfOwnName(handle, apiForm);
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return lastFault();
  }
  return std::unexpected(ownNameFault(FileFault::Kind::loop));
}

[[nodiscard]] FileResult<FileStatus> statusOf(HANDLE handle) {
  // A type the system cannot tell is told from a failure by the error.
  SetLastError(NO_ERROR);
  const DWORD type = GetFileType(handle);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return lastFault();
  // The console, NUL, a pipe: nothing on a volume.
  if (type != FILE_TYPE_DISK)
    return FileStatus{.kind = FileStatus::Kind::other, .snapshot = {}, .links = 1};
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) return lastFault();
  FileResult<FileStatus::Kind> kind = kindOf(handle, information.dwFileAttributes);
  if (!kind) return std::unexpected(std::move(kind.error()));
  return FileStatus{*kind, snapshotOf(information), information.nNumberOfLinks};
}

// The files on the volumes of the system, by their names in the program's
// UTF-8, each handed to the system in its extended-length form.
class WindowsFileSystem final : public FileSystem {
 public:
  // Opens never wait on Windows the way they may on POSIX (a pipe's writer,
  // a lease): the waiting asked for is the only one there is.
  FileResult<Handle> open(const std::string& path, OpenMode mode, Waiting /*waiting*/) override {
    const OpenRequest request = requestFor(mode);
    if (mode == OpenMode::writing) {
      const std::wstring apiForm = windows::apiPath(path);
      FileResult<HANDLE> handle = openForWriting(apiForm, request);
      if (!handle) {
        if (handle.error().kind == FileFault::Kind::other && isFolder(apiForm)) {
          handle.error().kind = FileFault::Kind::isDirectory;
        }
        return std::unexpected(std::move(handle.error()));
      }
      return fromHandle(*handle);
    }
    HANDLE handle = openAs(windows::apiPath(path), request);
    if (handle == INVALID_HANDLE_VALUE) return lastFault();
    return fromHandle(handle);
  }

  FileResult<FileStatus> status(Handle handle) override { return statusOf(toHandle(handle)); }

  FileResult<FileStatus> statusAt(const std::string& path, LinkAtName link) override {
    // Attributes only, which no other handle's sharing refuses.
    const DWORD flags =
        FILE_FLAG_BACKUP_SEMANTICS | (link == LinkAtName::keep ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    HANDLE handle = CreateFileW(windows::apiPath(path).c_str(), FILE_READ_ATTRIBUTES, kEverySharing,
                                nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return lastFault();
    const windows::OwnedHandle looking(fromHandle(handle));
    FileResult<FileStatus> status = statusOf(handle);
    if (status && link == LinkAtName::keep && status->kind != FileStatus::Kind::symbolicLink &&
        isLinkByName(windows::apiPath(path))) {
      status->kind = FileStatus::Kind::symbolicLink;
    }
    return status;
  }

  FileResult<Handle> duplicate(Handle handle) override {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), toHandle(handle), GetCurrentProcess(), &copy, 0,
                         FALSE, DUPLICATE_SAME_ACCESS)) {
      return lastFault();
    }
    return fromHandle(copy);
  }

  LockState tryLock(Handle handle) override {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(kLockOffset);
    where.OffsetHigh = static_cast<DWORD>(kLockOffset >> 32);
    if (LockFileEx(toHandle(handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &where)) {
      return LockState::held;
    }
    return GetLastError() == ERROR_LOCK_VIOLATION ? LockState::heldElsewhere
                                                  : LockState::notSupported;
  }

  FileResult<std::size_t> read(Handle handle, std::span<char> into) override {
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(into.size(), MAXDWORD));
    DWORD got = 0;
    if (!ReadFile(toHandle(handle), into.data(), wanted, &got, nullptr)) {
      const DWORD code = GetLastError();
      // The end of a file, or of a pipe whose writer has gone.
      if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return 0;
      return std::unexpected(faultOf(code));
    }
    return got;
  }

  FileResult<std::size_t> write(Handle handle, std::span<const char> bytes) override {
    const auto offered = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
    DWORD taken = 0;
    if (!WriteFile(toHandle(handle), bytes.data(), offered, &taken, nullptr)) return lastFault();
    return taken;
  }

  FileResult<> truncate(Handle handle) override {
    const LARGE_INTEGER start{};
    if (!SetFilePointerEx(toHandle(handle), start, nullptr, FILE_BEGIN) ||
        !SetEndOfFile(toHandle(handle))) {
      return lastFault();
    }
    return {};
  }

  FileResult<> sync(Handle handle) override {
    if (!FlushFileBuffers(toHandle(handle))) return lastFault();
    return {};
  }

  // Windows has no request to start writing part of a file early: the cache
  // writes it in its own time, and FlushFileBuffers forces the rest.
  void startWriteBack(Handle /*handle*/, std::uint64_t /*offset*/,
                      std::uint64_t /*length*/) override {}

  FileResult<> close(Handle handle) override {
    if (!CloseHandle(toHandle(handle))) return lastFault();
    return {};
  }

  // Without MOVEFILE_COPY_ALLOWED: a move to another volume fails instead of
  // leaving a copy behind. A link at `from` is moved as a link. A file at
  // `to` is replaced only under its own name: by its short name or in
  // another letter case, the name reaches another file (another archived
  // file), which the move would put out of the folder. A move that never
  // replaces comes first, so that a `to` that names nothing (the usual case)
  // is looked for once: on Wine each look for a missing name reads the whole
  // folder.
  FileResult<> rename(const std::string& from, const std::string& to) override {
    const std::wstring target = windows::apiPath(to);
    if (auto moved = move(from, to, 0); moved || moved.error().kind != FileFault::Kind::exists) {
      return moved;
    }
    HANDLE replaced =
        CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES, kEverySharing, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (replaced != INVALID_HANDLE_VALUE) {
      const std::optional<windows::NameMatch> match = windows::matchName(replaced, target);
      CloseHandle(replaced);
      if (match == windows::NameMatch::otherName) {
        return std::unexpected(ownNameFault(FileFault::Kind::otherName));
      }
    }
    auto moved = move(from, to, MOVEFILE_REPLACE_EXISTING);
    if (!moved && moved.error().kind == FileFault::Kind::other && isFolder(target)) {
      return std::unexpected(
          FileFault{FileFault::Kind::isDirectory, std::string(util::words::kIsADirectory)});
    }
    return moved;
  }

  FileResult<> renameNoReplace(const std::string& from, const std::string& to) override {
    return move(from, to, 0);
  }

  FileResult<> link(const std::string& from, const std::string& to) override {
    if (!CreateHardLinkW(windows::apiPath(to).c_str(), windows::apiPath(from).c_str(), nullptr)) {
      return lastFault();
    }
    return {};
  }

  FileResult<> remove(const std::string& path) override {
    if (!DeleteFileW(windows::apiPath(path).c_str())) return lastFault();
    return {};
  }

  util::Result<std::vector<FolderEntry>> list(const std::string& path) override {
    return listFolder(path);
  }

  FileResult<> makeFolder(const std::string& path) override {
    if (!CreateDirectoryW(windows::apiPath(path).c_str(), nullptr)) return lastFault();
    return {};
  }

  FileResult<> removeFolder(const std::string& path) override {
    if (!RemoveDirectoryW(windows::apiPath(path).c_str())) return lastFault();
    return {};
  }

  // A flush of a folder's handle writes the folder's pending changes (the
  // names made, moved and removed in it) and has the disk write its cache,
  // as a flush of a file does for the file. The system takes a flush only
  // from a handle that may write: here the right to add files and folders,
  // which the run needs in the folder anyway. Other programs keep every use
  // of the folder meanwhile.
  FileResult<> syncFolder(const std::string& path) override {
    HANDLE handle =
        CreateFileW(windows::apiPath(path).c_str(), FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY,
                    kEverySharing, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return lastFault();
    const windows::OwnedHandle folder(fromHandle(handle));
    // The rights asked for open a file too, whose flush would not be the
    // folder's.
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information)) return lastFault();
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return std::unexpected(faultOf(ERROR_DIRECTORY));
    }
    if (!FlushFileBuffers(handle)) return lastFault();
    return {};
  }

 private:
  // Each move is on the disk when it returns: the exit status reports the
  // DAT files as archived.
  [[nodiscard]] static FileResult<> move(const std::string& from, const std::string& to,
                                         DWORD flags) {
    if (!MoveFileExW(windows::apiPath(from).c_str(), windows::apiPath(to).c_str(),
                     flags | MOVEFILE_WRITE_THROUGH)) {
      return lastFault();
    }
    return {};
  }
};

}  // namespace

void windows::OwnedHandle::closeNative(Native native) noexcept { CloseHandle(toHandle(native)); }

FileSystem& systemFileSystem() {
  static WindowsFileSystem files;
  return files;
}

}  // namespace os
