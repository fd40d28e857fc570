#include "os/windows/wide.h"

#include <windows.h>

#include "os/path_rules.h"
#include "os/utf16.h"

namespace os::windows {

std::wstring wideFromUtf8(std::string_view text) {
  std::u16string units = utf8ToUtf16(text);
  std::wstring wide(units.size(), L'\0');
  for (std::size_t i = 0; i < units.size(); ++i) wide[i] = static_cast<wchar_t>(units[i]);
  return wide;
}

std::string utf8FromWide(std::wstring_view text) {
  std::u16string units(text.size(), u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) units[i] = static_cast<char16_t>(text[i]);
  return utf16ToUtf8(units);
}

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool startsWith(std::wstring_view text, std::wstring_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// C: or D: and anything after it.
bool hasDrive(std::string_view path) {
  return path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == ':';
}

// C:\... or C:/...
bool isAbsoluteDrivePath(std::string_view path) {
  return hasDrive(path) && path.size() >= 3 && isSeparator(path[2]);
}

// \\?\... and \\.\...: paths the system takes literally, passed on as given.
bool isDevicePath(std::string_view path) {
  return path.size() >= 4 && isSeparator(path[0]) && isSeparator(path[1]) &&
         (path[2] == '?' || path[2] == '.') && isSeparator(path[3]);
}

// \\server\share...
bool isNetworkPath(std::string_view path) {
  return path.size() >= 3 && isSeparator(path[0]) && isSeparator(path[1]) &&
         !isSeparator(path[2]) && !isDevicePath(path);
}

// A folder the system gives in any of its forms, in plain form.
std::string plainForm(std::wstring folder) {
  if (startsWith(folder, L"\\\\?\\UNC\\")) {
    folder.erase(2, 6);
  } else if (startsWith(folder, L"\\\\?\\")) {
    folder.erase(0, 4);
  }
  return utf8FromWide(folder);
}

// Calls the system with a buffer that grows until the answer fits; the
// call gives the length of the answer, or the size needed with its
// terminator when the buffer is too small, or 0 when it fails.
template <typename Call>
std::string askForFolder(Call call) {
  std::wstring folder(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = call(static_cast<DWORD>(folder.size()), folder.data());
    if (length == 0) return {};
    if (length < folder.size()) {
      folder.resize(length);
      return plainForm(std::move(folder));
    }
    folder.resize(length);
  }
}

std::string currentFolder() {
  return askForFolder(
      [](DWORD size, wchar_t* buffer) { return GetCurrentDirectoryW(size, buffer); });
}

// The system keeps a current folder for each drive; "D:" alone names the
// one of drive D and, holding no file name, cannot be taken for a device.
std::string currentFolderOfDrive(char letter) {
  const wchar_t drive[] = {static_cast<wchar_t>(letter), L':', L'\0'};
  return askForFolder([&drive](DWORD size, wchar_t* buffer) {
    return GetFullPathNameW(drive, size, buffer, nullptr);
  });
}

// The volume at the start of a full path: "C:" or "\\server\share".
std::string_view volumeOf(std::string_view full) {
  if (hasDrive(full)) return full.substr(0, 2);
  if (!isNetworkPath(full)) return {};
  std::size_t separators = 0;
  for (std::size_t i = 2; i < full.size(); ++i) {
    if (isSeparator(full[i]) && ++separators == 2) return full.substr(0, i);
  }
  return full;
}

// The path made full by text alone: a relative path is put below the
// current folder (of its drive, for "D:name"), a path from the root ("\name")
// on the current folder's volume. None when the system gives no current
// folder.
std::string fullPath(std::string_view path) {
  if (isAbsoluteDrivePath(path) || isNetworkPath(path)) return std::string(path);
  std::string base = hasDrive(path) ? currentFolderOfDrive(path[0]) : currentFolder();
  if (base.empty()) return {};
  if (hasDrive(path)) return base + "\\" + std::string(path.substr(2));
  if (!path.empty() && isSeparator(path[0])) return std::string(volumeOf(base)) + std::string(path);
  return base + "\\" + std::string(path);
}

}  // namespace

std::wstring apiPath(std::string_view path) {
  if (path.empty() || isDevicePath(path)) return wideFromUtf8(path);
  std::string full = fullPath(path);
  if (full.empty()) return wideFromUtf8(path);
  // Cleaned as text: the system's own rules would also turn a name such as
  // "aux.dat" into a device and drop trailing dots and blanks from names.
  std::string clean = cleanPath(full, PathStyle::windows);
  // A trailing separator says the path must name a folder; it stays.
  if (isSeparator(path.back()) && clean.back() != '\\') clean.push_back('\\');
  if (isAbsoluteDrivePath(clean)) return L"\\\\?\\" + wideFromUtf8(clean);
  if (isNetworkPath(clean))
    return L"\\\\?\\UNC\\" + wideFromUtf8(std::string_view(clean).substr(2));
  // A network path without its share: the system gives the failure.
  return wideFromUtf8(path);
}

}  // namespace os::windows
