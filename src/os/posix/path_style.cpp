#include "os/path_rules.h"

namespace os {

const PathStyle kNativePathStyle = PathStyle::posix;

}  // namespace os
