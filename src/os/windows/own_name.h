#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace os::windows {

// Where a handle opened by a name really is, against that name: a name may
// reach a file through its short (8.3) name or in another letter case, and
// on some systems (Wine) through a link that the open was told to keep.
enum class NameMatch {
  own,        // the file of that very name in that folder
  otherName,  // a file of another name in that folder
  elsewhere,  // a file in another folder: the name was a link
};

// None when the system cannot tell where the handle is (GetLastError says
// why). `apiForm` is the name as it was handed to the open.
std::optional<NameMatch> matchName(HANDLE handle, const std::wstring& apiForm);

}  // namespace os::windows
