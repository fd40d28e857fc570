#pragma once

// A folder of its own for each test, on the real file system, removed with
// everything in it at the end. Set-up and clean-up call the system directly
// with extended-length paths, so that they work on long paths too and do not
// lean on the code under test.

#include <windows.h>

#include <atomic>
#include <string>
#include <string_view>

#include "os/windows/wide.h"

namespace scratch {

// "\\?\" and the absolute path, which must already be clean.
inline std::wstring extended(const std::string& absolutePath) {
  return L"\\\\?\\" + os::windows::wideFromUtf8(absolutePath);
}

// Moves a file by the system's own call, replacing a file at the target.
inline bool rename(const std::string& from, const std::string& to) {
  return MoveFileExW(extended(from).c_str(), extended(to).c_str(), MOVEFILE_REPLACE_EXISTING) !=
         FALSE;
}

inline bool makeFolder(const std::string& path) {
  return CreateDirectoryW(extended(path).c_str(), nullptr) != FALSE;
}

inline bool writeWhole(const std::string& path, std::string_view content,
                       DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
  HANDLE file = CreateFileW(extended(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            attributes, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == content.size();
}

// The whole content, or "<missing>" when the file cannot be opened. It shares
// reading and writing, so it also reads a file that the code under test has
// open for writing.
inline std::string readWhole(const std::string& path) {
  HANDLE file =
      CreateFileW(extended(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string content;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
    content.append(buffer, got);
  CloseHandle(file);
  return content;
}

inline bool exists(const std::string& path) {
  return GetFileAttributesW(extended(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline void removeAll(const std::wstring& path) {
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring child = path + L"\\" + name;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        removeAll(child);
      } else {
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  RemoveDirectoryW(path.c_str());
}

// A new, empty folder under the system's temporary folder.
class Folder {
 public:
  Folder() {
    static std::atomic<unsigned> counter{0};
    wchar_t temp[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    std::string base = os::windows::utf8FromWide(std::wstring_view(temp, length));
    if (!base.empty() && base.back() == '\\') base.pop_back();
    path_ = base + "\\fbf2csv-test-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(counter++);
    makeFolder(path_);
  }
  ~Folder() { removeAll(extended(path_)); }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "\\" + std::string(name); }

 private:
  std::string path_;
};

}  // namespace scratch
