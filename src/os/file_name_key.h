#pragma once

#include <string>
#include <string_view>

namespace os {

// A form of a path under which two paths are equal exactly when the host's
// file system takes them for one name: on POSIX the path itself, since names
// are compared byte for byte; on Windows the path in upper case, by the
// system's own table, as NTFS compares names (so "x.csv" and "X.CSV", "É" and
// "é" have one key).
std::string fileNameKey(std::string_view path);

}  // namespace os
