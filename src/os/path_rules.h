#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace os {

// The two sets of path rules. Both are pure text functions, so each is tested
// on every host; the program uses the host's own (kNativePathStyle).
enum class PathStyle { posix, windows };

// Windows: drive letters and network volume names (\\server\share, the server
// and the share beginning with neither a separator nor a full stop) kept,
// "/" and "\" both separators, backslashes in the result; a device path is
// left as it is (the system takes it as it is), and two separators without a
// volume name begin a rooted path ("\\NOARC" is "\NOARC"). POSIX: "/" the
// only separator.
// Repeated separators and "." elements go, ".." is resolved as far as the
// text allows, and an empty result is ".".
std::string cleanPath(std::string_view path, PathStyle style);

// Joins a folder and a file name textually, without asking the file system,
// and cleans the result; never a network path out of a folder that is not
// one.
std::string joinPath(std::string_view folder, std::string_view name, PathStyle style);

extern const PathStyle kNativePathStyle;

// The kinds of Windows path, told apart by their first characters as the
// system tells them apart ("/" and "\" alike).
enum class WindowsPathKind {
  device,         // \\?\... and \\.\... (and \\? or \\. alone): taken as they are
  network,        // \\server\share...: two separators and anything else
  rooted,         // \name: from the root of the current folder's volume
  driveAbsolute,  // C:\name
  driveRelative,  // C:name: below the current folder of drive C
  relative,       // name: below the current folder
};
WindowsPathKind windowsPathKind(std::string_view path);

// The full path in extended-length form (\\?\C:\... or
// \\?\UNC\server\share\...), which the system hands to the file system as it
// is: every name is then a file name ("aux.dat" and "CON" are files, not
// devices) and a path may be longer than MAX_PATH. It is made as the system
// makes a full path, by text: a relative or rooted path goes below or onto
// `base`, the current folder, and a drive-relative one below `base`, the
// current folder of its drive (both in plain form); "." and ".." are
// resolved, and a name loses its trailing dots and spaces as the system's
// name rules drop them: the last name all of them (unless the path ends in a
// separator), every other name one trailing dot. A trailing separator stays.
// None for an empty path, a device path and a network path without its
// server or share, which are handed to the system as they are.
std::optional<std::string> extendedLengthPath(std::string_view path, std::string_view base);

// A folder the system gives in any of its forms (also \\?\C:\... and
// \\?\UNC\server\share\...), in plain form.
std::string plainWindowsPath(std::string_view folder);

}  // namespace os
