#pragma once

#include <string>
#include <string_view>

namespace os {

// The two sets of path rules. Both are pure text functions, so each is tested
// on every host; the program uses the host's own (kNativePathStyle).
enum class PathStyle { posix, windows };

// Windows: drive letters and network volume names kept, "/" and "\" both
// separators, backslashes in the result. POSIX: "/" the only separator.
// Repeated separators and "." elements go, ".." is resolved as far as the
// text allows, and an empty result is ".".
std::string cleanPath(std::string_view path, PathStyle style);

// Joins a folder and a file name textually, without asking the file system,
// and cleans the result.
std::string joinPath(std::string_view folder, std::string_view name, PathStyle style);

extern const PathStyle kNativePathStyle;

}  // namespace os
