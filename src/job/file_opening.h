#pragma once

#include <string>

#include "os/file_system.h"
#include "util/error.h"

namespace job {

// A file opened by a job, with what it was when it was opened.
struct OpenedFile {
  os::OpenHandle handle;
  os::FileStatus status;
};

// Opens the path without waiting. An open refused only because another
// program holds a lease on the file (a file server does for its clients) is
// made again, waiting, once the name is known to be an ordinary file: the
// system ends a lease within its lease-break time, while a pipe or device
// could keep the open waiting for ever.
[[nodiscard]] os::FileResult<os::FileSystem::Handle> openUnblocked(os::FileSystem& files,
                                                                   const std::string& path,
                                                                   os::OpenMode mode);

// "open PATH: cause" for an open that failed, in the program's own words
// where the name is a folder or a symbolic link.
util::Error openError(os::FileSystem& files, const std::string& path, os::OpenMode mode,
                      const os::FileFault& fault);

// Opens the path and takes only an ordinary file: a folder is refused with
// "open PATH: is a directory", a symbolic link where none is gone through
// (writing) with "is a symbolic link", a pipe, socket or device with "not a
// regular file". The open waits for nothing but a lease.
util::Result<OpenedFile> openOrdinaryFile(os::FileSystem& files, const std::string& path,
                                          os::OpenMode mode);

}  // namespace job
