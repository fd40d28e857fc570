#include "os/windows/own_name.h"

namespace os::windows {

namespace {

// The full path the system has for an open file or folder: every name as its
// folder keeps it (the long name, in its own letter case), every link on the
// way gone through. Empty when the system cannot tell.
std::wstring finalPathOf(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length);  // the size needed, with the terminator
  }
}

}  // namespace

std::optional<NameMatch> matchName(HANDLE handle, const std::wstring& apiForm) {
  const std::size_t separator = apiForm.find_last_of(L"\\/");
  if (separator == std::wstring::npos) return NameMatch::own;  // no folder to compare with
  // A drive's root keeps its separator: "C:" alone is the drive's current folder.
  std::wstring folderForm = apiForm.substr(0, separator);
  if (folderForm.ends_with(L':')) folderForm += L'\\';
  const std::wstring name = apiForm.substr(separator + 1);
  HANDLE folder = CreateFileW(folderForm.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return std::nullopt;
  std::wstring expected = finalPathOf(folder);
  const DWORD folderError = GetLastError();
  CloseHandle(folder);
  if (expected.empty()) {
    SetLastError(folderError);
    return std::nullopt;
  }
  const std::wstring actual = finalPathOf(handle);
  if (actual.empty()) return std::nullopt;
  if (!expected.ends_with(L'\\')) expected += L'\\';
  if (!actual.starts_with(expected) || actual.find(L'\\', expected.size()) != std::wstring::npos) {
    return NameMatch::elsewhere;
  }
  return actual.compare(expected.size(), std::wstring::npos, name) == 0 ? NameMatch::own
                                                                        : NameMatch::otherName;
}

}  // namespace os::windows
