#include "os/file.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <optional>
#include <utility>
#include <vector>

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
// For handles that must stand in no one's way, the program's own moves
// included.
constexpr DWORD kEverySharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool has(DWORD attributes, DWORD attribute) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & attribute) != 0;
}

bool isFolder(const std::wstring& apiForm) {
  return has(GetFileAttributesW(apiForm.c_str()), FILE_ATTRIBUTE_DIRECTORY);
}

// The path names nothing any more: the file was moved or deleted.
bool isGone(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// The system refuses to open a folder as a file with "access denied"; the
// program says what it is instead.
util::Error openError(const std::string& path, const std::wstring& apiForm, DWORD code) {
  if (isFolder(apiForm)) return operationError("open", path, kIsADirectory);
  return windows::systemError("open", path, code);
}

HANDLE createHandle(const std::wstring& apiForm, DWORD access, DWORD disposition, DWORD flags = 0) {
  return CreateFileW(apiForm.c_str(), access, kSharing, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL | flags, nullptr);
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

// Whether a handle opened with FILE_FLAG_OPEN_REPARSE_POINT is open on a
// reparse point, and its tag.
std::optional<DWORD> reparseTag(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO information{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &information,
                                    sizeof information) ||
      (information.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return std::nullopt;
  }
  return information.ReparseTag;
}

// A reparse point at a name that is to be written is never gone through. One
// that stands for another name (a symbolic link, a junction) is named so;
// any other kind is a file that a filter of the system shows in its own way,
// which the program does not write behind the filter's back.
std::string_view refusedReparsePoint(DWORD tag) {
  return IsReparseTagNameSurrogate(tag) ? kIsASymbolicLink : kNotARegularFile;
}

util::Error renameError(const std::string& from, const std::string& to, std::string_view cause) {
  return operationError("rename", from + " " + to, cause);
}

util::Error renameSystemError(const std::string& from, const std::string& to, DWORD code) {
  return windows::systemError("rename", from + " " + to, code);
}

// The name of a rename by handle goes to the native call as it is, which
// takes the \??\ form of a full path, not the \\?\ form of the Win32 calls.
std::wstring nativeName(std::wstring apiForm) {
  if (apiForm.starts_with(L"\\\\?\\") || apiForm.starts_with(L"\\\\.\\")) apiForm[1] = L'?';
  return apiForm;
}

// Gives the file open on the handle the new name, replacing a file there.
bool renameByHandle(HANDLE handle, const std::wstring& nativeTarget) {
  const std::size_t nameBytes = nativeTarget.size() * sizeof(wchar_t);
  std::vector<std::byte> storage(offsetof(FILE_RENAME_INFO, FileName) + nameBytes +
                                 sizeof(wchar_t));
  auto* information = new (storage.data()) FILE_RENAME_INFO{};
  information->ReplaceIfExists = TRUE;
  information->RootDirectory = nullptr;
  information->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(information->FileName, nativeTarget.data(), nameBytes);
  return SetFileInformationByHandle(handle, FileRenameInfo, information,
                                    static_cast<DWORD>(storage.size())) != FALSE;
}

// The snapshot of what a path leads to, through any link.
std::optional<FileSnapshot> snapshotThrough(const std::wstring& apiForm) {
  HANDLE handle = CreateFileW(apiForm.c_str(), FILE_READ_ATTRIBUTES, kEverySharing, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  OwnedHandle owned(fromHandle(handle));
  return windows::diskFileSnapshot(handle);
}

// Whether the path itself (a link is not gone through) names the file.
bool stillNames(const std::wstring& apiForm, const FileIdentity& file) {
  HANDLE handle =
      CreateFileW(apiForm.c_str(), FILE_READ_ATTRIBUTES, kEverySharing, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  OwnedHandle owned(fromHandle(handle));
  return windows::diskFileIdentity(handle) == file;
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
  // A link at the name is never followed: whoever can write the folder could
  // otherwise make the program empty and write any file it may write, or
  // create one where a dangling link points. The flag opens the link itself,
  // which is then refused before anything is changed.
  const std::wstring apiForm = windows::apiPath(path);
  HANDLE handle = createHandle(apiForm, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS,
                               FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    // A link to a folder is a folder that refuses to open as a file.
    if (has(GetFileAttributesW(apiForm.c_str()), FILE_ATTRIBUTE_REPARSE_POINT)) {
      return std::unexpected(operationError("open", path, kIsASymbolicLink));
    }
    return std::unexpected(openError(path, apiForm, code));
  }
  File file(fromHandle(handle), path);
  if (std::optional<DWORD> tag = reparseTag(handle)) {
    return std::unexpected(operationError("open", path, refusedReparsePoint(*tag)));
  }
  return file;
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

std::optional<FileSnapshot> File::snapshot() const {
  return windows::diskFileSnapshot(toHandle(handle_.get()));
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

bool pathNamesFile(const std::string& path, const FileIdentity& file) {
  std::optional<FileSnapshot> named = snapshotThrough(windows::apiPath(path));
  return named && named->identity == file;
}

util::Result<> moveFileIfUnchanged(const std::string& from, const std::string& to,
                                   const FileSnapshot& converted) {
  const std::wstring fromApi = windows::apiPath(from);
  // The file is checked and moved through one handle, so the file moved is
  // the file checked, whatever takes the name meanwhile. The handle is open
  // on the name itself: a link there is moved as a link, as a move by name
  // would. It fails while another program has the file open without letting
  // it be deleted (a writer that is not done yet).
  HANDLE handle = CreateFileW(fromApi.c_str(), DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                              kEverySharing, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (isGone(code)) return std::unexpected(renameError(from, to, kChangedWhileConverted));
    return std::unexpected(renameSystemError(from, to, code));
  }
  OwnedHandle moving(fromHandle(handle));
  const std::optional<FileIdentity> atName = windows::diskFileIdentity(handle);
  // The file converted is the one a link leads to.
  const std::optional<FileSnapshot> now =
      reparseTag(handle) ? snapshotThrough(fromApi) : windows::diskFileSnapshot(handle);
  if (!atName || now != converted) {
    return std::unexpected(renameError(from, to, kChangedWhileConverted));
  }
  if (!renameByHandle(handle, nativeName(windows::apiPath(to)))) {
    return std::unexpected(renameSystemError(from, to, GetLastError()));
  }
  // A rename between two names of one file may succeed and change nothing.
  if (stillNames(fromApi, *atName)) return std::unexpected(renameError(from, to, kNothingMoved));
  return {};
}

}  // namespace os
