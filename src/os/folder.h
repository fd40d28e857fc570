#pragma once

#include <string>
#include <vector>

#include "os/error.h"

namespace os {

// The names of every entry of a folder, files and sub-folders alike, except
// "." and "..", as UTF-8 text in the order the system gives them.
util::Result<std::vector<std::string>> listFolder(const std::string& path);

}  // namespace os
