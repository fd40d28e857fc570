#include "os/file_name_key.h"

namespace os {

std::string fileNameKey(std::string_view path) { return std::string(path); }

}  // namespace os
