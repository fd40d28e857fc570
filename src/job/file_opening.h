#pragma once

#include <string>

#include "os/error.h"
#include "os/file_system.h"

namespace job {

// A file opened by a job, with what it was when it was opened.
struct OpenedFile {
  os::OpenHandle handle;
  os::FileStatus status;
};

// "open PATH: cause" for an open that failed, in the program's own words
// where the name is a folder or a symbolic link.
util::Error openError(os::FileSystem& files, const std::string& path, os::OpenMode mode,
                      const os::FileFault& fault);

// Opens the path and takes only an ordinary file: a folder is refused with
// "open PATH: is a directory", a symbolic link where none is gone through
// (writing) with "is a symbolic link", a pipe, socket or device with "not a
// regular file". The open never waits.
util::Result<OpenedFile> openOrdinaryFile(os::FileSystem& files, const std::string& path,
                                          os::OpenMode mode);

}  // namespace job
