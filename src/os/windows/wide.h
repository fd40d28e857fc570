#pragma once

#include <string>
#include <string_view>

namespace os::windows {

// Text between the UTF-8 of the program and the UTF-16 of the system calls.
// An unpaired surrogate survives both ways, so every name the system gives
// can be handed back to it.
std::wstring wideFromUtf8(std::string_view text);
std::string utf8FromWide(std::wstring_view text);

// The form of a path that is handed to the file calls: its extended-length
// form (\\?\C:\... or \\?\UNC\server\share\..., made by
// os::extendedLengthPath below the current folders the system keeps), so a
// path may be longer than MAX_PATH, and every name is a file name: "aux.dat"
// or "CON.dat" in a folder are files, not devices. A path the system takes as
// it is (\\?\... or \\.\...), and one with no such form, is passed on as it
// is. Error texts never show this form.
std::wstring apiPath(std::string_view path);

}  // namespace os::windows
