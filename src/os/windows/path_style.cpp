#include "os/path_rules.h"

namespace os {

const PathStyle kNativePathStyle = PathStyle::windows;

}  // namespace os
