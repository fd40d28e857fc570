#include "os/path_rules.h"

namespace os {

const PathStyle nativePathStyle = PathStyle::windows;

}  // namespace os
