#include "os/folder.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>

#include "os/windows/system_message.h"
#include "os/windows/wide.h"
#include "util/words.h"

namespace os {

namespace {

struct FindCloser {
  void operator()(HANDLE handle) const { FindClose(handle); }
};
using FindHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, FindCloser>;

// The pattern that matches every entry of the folder. A folder that ends in
// a separator (a root, or a setting given so) takes the wildcard directly.
std::wstring everyEntryPattern(const std::string& path) {
  std::wstring pattern = windows::apiPath(path);
  if (pattern.back() != L'\\' && pattern.back() != L'/') pattern.push_back(L'\\');
  pattern.push_back(L'*');
  return pattern;
}

bool isDotOrDotDot(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// The setting without trailing separators, which would make a file look
// like a missing folder; a root keeps its separator.
std::string_view withoutTrailingSeparators(std::string_view path) {
  while (path.size() > 1 && (path.back() == '\\' || path.back() == '/') &&
         !(path.size() == 3 && path[1] == ':')) {
    path.remove_suffix(1);
  }
  return path;
}

// Why the folder could not be searched: it names a file, it is an empty
// folder (only a drive's root has no "." entry), or it cannot be opened, for
// the reason the search gave.
util::Result<std::vector<FolderEntry>> searchFailure(const std::string& path, DWORD searchCode) {
  DWORD attributes = GetFileAttributesW(windows::apiPath(withoutTrailingSeparators(path)).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return std::unexpected(
          windows::systemError(util::words::kReadFileAsFolder, path, ERROR_PATH_NOT_FOUND));
    }
    if (searchCode == ERROR_FILE_NOT_FOUND || searchCode == ERROR_NO_MORE_FILES) {
      return std::vector<FolderEntry>{};
    }
  }
  return std::unexpected(windows::systemError(util::words::kOpen, path, searchCode));
}

using FileIds = std::map<std::wstring, std::uint64_t>;

// The file ID of every entry, as the folder itself keeps them, and the
// folder's volume: the identity a handle on each file has. None where the
// folder cannot be read so (the entries then have no identity).
std::uint64_t readFileIds(const std::string& path, FileIds& ids) {
  HANDLE opened = CreateFileW(windows::apiPath(withoutTrailingSeparators(path)).c_str(),
                              FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return 0;
  const std::unique_ptr<std::remove_pointer_t<HANDLE>, decltype(&CloseHandle)> folder(opened,
                                                                                      CloseHandle);
  BY_HANDLE_FILE_INFORMATION own{};
  if (!GetFileInformationByHandle(folder.get(), &own)) return 0;
  alignas(FILE_ID_BOTH_DIR_INFO) static thread_local char buffer[64 * 1024];
  FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
  while (GetFileInformationByHandleEx(folder.get(), kind, buffer, sizeof buffer)) {
    kind = FileIdBothDirectoryInfo;
    for (std::size_t at = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + at);
      ids[std::wstring(entry->FileName, entry->FileNameLength / sizeof(wchar_t))] =
          static_cast<std::uint64_t>(entry->FileId.QuadPart);
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
  return own.dwVolumeSerialNumber;
}

}  // namespace

util::Result<std::vector<FolderEntry>> listFolder(const std::string& path) {
  if (path.empty())
    return std::unexpected(windows::systemError(util::words::kOpen, path, ERROR_FILE_NOT_FOUND));

  WIN32_FIND_DATAW entry;
  std::wstring pattern = everyEntryPattern(path);
  HANDLE first = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                  nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (first == INVALID_HANDLE_VALUE) return searchFailure(path, GetLastError());
  FindHandle search(first);

  std::vector<std::wstring> names;
  do {
    if (!isDotOrDotDot(entry.cFileName)) names.emplace_back(entry.cFileName);
  } while (FindNextFileW(search.get(), &entry));
  DWORD code = GetLastError();
  if (code != ERROR_NO_MORE_FILES) {
    return std::unexpected(windows::systemError(util::words::kFindNextFile, path, code));
  }
  FileIds ids;
  const std::uint64_t volume = readFileIds(path, ids);
  std::vector<FolderEntry> entries;
  entries.reserve(names.size());
  for (const std::wstring& name : names) {
    auto id = ids.find(name);
    entries.push_back({windows::utf8FromWide(name),
                       id == ids.end() ? FileIdentity{} : FileIdentity{volume, id->second}});
  }
  return entries;
}

}  // namespace os
