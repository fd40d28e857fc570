#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "os/file.h"

// What the POSIX files and locks share: how a path is opened without waiting,
// which files are taken, and what a file's status says of it.
namespace os::posix {

// Opens never wait, so that a pipe at a name is not waited for until a writer
// comes; a terminal at a name never becomes the process's own.
inline constexpr int kNeverWaiting = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// "open <path>: cause", with the program's own words for a folder.
util::Error openError(const std::string& path, int errorNumber);

// The snapshot of the file that the descriptor is open on, when that is an
// ordinary file; else the failure of the open: "is a directory" or "not a
// regular file".
util::Result<FileSnapshot> ordinaryFile(int descriptor, const std::string& path);

// Reads and writes through the descriptor wait as usual from now on. Only
// for descriptors opened with kNeverWaiting and no other status flag.
void waitFromNowOn(int descriptor);

FileSnapshot snapshotOf(const struct stat& status);

}  // namespace os::posix
