#pragma once

#include <string>

#include "os/error.h"
#include "os/file_system.h"

namespace job {

// Moves the DAT file that was converted into the archive, replacing a file of
// its name there, only while it is unchanged. Every error reads "rename
// DATPATH ARCHIVEPATH: cause".
util::Result<> handOver(os::FileSystem& files, const std::string& datPath,
                        const std::string& archivePath, const os::FileSnapshot& converted);

}  // namespace job
