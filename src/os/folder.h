#pragma once

#include <string>
#include <vector>

#include "os/file_system.h"
#include "util/error.h"

namespace os {

// The entries of a folder, files and sub-folders alike, except "." and "..",
// as UTF-8 names in the order the system gives them, each with the identity
// of the file it names where the folder says.
util::Result<std::vector<FolderEntry>> listFolder(const std::string& path);

}  // namespace os
