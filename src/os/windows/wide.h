#pragma once

#include <string>
#include <string_view>

namespace os::windows {

// Text between the UTF-8 of the program and the UTF-16 of the system calls.
// An unpaired surrogate survives both ways, so every name the system gives
// can be handed back to it.
std::wstring wideFromUtf8(std::string_view text);
std::string utf8FromWide(std::wstring_view text);

// The form of a path that is handed to the file calls: the full path in
// extended-length form (\\?\C:\... or \\?\UNC\server\share\...), which the
// system hands to the file system unchanged. So a path may be longer than
// MAX_PATH, and every name is a file name: "aux.dat" or "CON.dat" in a folder
// are files, not devices, and trailing dots and blanks of a name stay. The
// full path is made as text: a relative path is put below the current folder
// (of its drive, for "D:name"), "\name" on the current folder's volume, and
// "." and ".." are resolved. A path already in device form (\\?\... or
// \\.\...) is passed on as it is. Error texts never show this form.
std::wstring apiPath(std::string_view path);

}  // namespace os::windows
