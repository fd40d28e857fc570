#pragma once

#include <string>
#include <string_view>

namespace os::windows {

// Text between the UTF-8 of the program and the UTF-16 of the system calls.
// An unpaired surrogate survives both ways, so every name the system gives
// can be handed back to it.
std::wstring wideFromUtf8(std::string_view text);
std::string utf8FromWide(std::wstring_view text);

// The form of a path that is handed to the file calls. An absolute path with
// a drive letter or a network volume is made full and put in extended-length
// form (\\?\C:\... or \\?\UNC\server\share\...), so that it may be longer
// than MAX_PATH; every other path is passed on as it is. Error texts never
// show this form.
std::wstring apiPath(std::string_view path);

}  // namespace os::windows
