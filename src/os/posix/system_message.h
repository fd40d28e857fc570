#pragma once

#include <string>

namespace os::posix {

// The C library's text for an error number, safe to ask from many threads.
std::string systemMessage(int errorNumber);

}  // namespace os::posix
