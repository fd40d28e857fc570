#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace os::windows {

// The system's message text for an error code: US English first, else the
// language the system chooses, without its trailing CR and LF; "winapi error
// #<code>" when the system has no text for the code.
std::string systemMessage(unsigned long code);

// "operation path: message" for the code.
util::Error systemError(std::string_view operation, std::string_view path, unsigned long code);

}  // namespace os::windows
