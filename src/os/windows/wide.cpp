#include "os/windows/wide.h"

#include <windows.h>

#include <optional>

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

// Calls the system with a buffer that grows until the answer fits; the
// call gives the length of the answer, or the size needed with its
// terminator when the buffer is too small, or 0 when it fails. The folder
// is given in plain form.
template <typename Call>
std::string askForFolder(Call call) {
  std::wstring folder(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = call(static_cast<DWORD>(folder.size()), folder.data());
    if (length == 0) return {};
    if (length < folder.size()) {
      folder.resize(length);
      return plainWindowsPath(utf8FromWide(folder));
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

// The folder a path is made full below or on, as the system would take it.
std::string baseOf(std::string_view path) {
  switch (windowsPathKind(path)) {
    case WindowsPathKind::relative:
    case WindowsPathKind::rooted:
      return currentFolder();
    case WindowsPathKind::driveRelative:
      return currentFolderOfDrive(path[0]);
    case WindowsPathKind::driveAbsolute:
    case WindowsPathKind::network:
    case WindowsPathKind::device:
      break;
  }
  return {};
}

}  // namespace

std::wstring apiPath(std::string_view path) {
  const std::optional<std::string> extended = extendedLengthPath(path, baseOf(path));
  return wideFromUtf8(extended ? *extended : path);
}

}  // namespace os::windows
