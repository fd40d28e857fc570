#include "os/windows/wide.h"

#include <windows.h>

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

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool isAsciiLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// C:\... or C:/...
bool isAbsoluteDrivePath(std::wstring_view path) {
  return path.size() >= 3 && isAsciiLetter(path[0]) && path[1] == L':' && isSeparator(path[2]);
}

// \\server\share... but not \\?\... or \\.\..., which are device paths the
// system takes literally.
bool isNetworkPath(std::wstring_view path) {
  return path.size() >= 3 && isSeparator(path[0]) && isSeparator(path[1]) && path[2] != L'?' &&
         path[2] != L'.' && !isSeparator(path[2]);
}

bool startsWith(std::wstring_view text, std::wstring_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The path made full by the system's own rules ("/" to "\", "." and ".."
// resolved, trailing dots and blanks of the last element dropped), so that
// the extended-length form names the same file as the path would.
std::wstring fullPath(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return {};
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length);  // too small: length is the size needed, terminator included
  }
}

}  // namespace

std::wstring apiPath(std::string_view path) {
  std::wstring wide = wideFromUtf8(path);
  if (!isAbsoluteDrivePath(wide) && !isNetworkPath(wide)) return wide;
  std::wstring full = fullPath(wide);
  if (full.empty()) return wide;
  if (startsWith(full, L"\\\\?\\") || startsWith(full, L"\\\\.\\")) return full;
  if (startsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace os::windows
