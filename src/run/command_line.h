#pragma once

#include <expected>
#include <span>
#include <string>

#include "os/standard_streams.h"
#include "run/run_settings.h"

namespace run {

// Turns the argument list (element 0 the program) into the run settings. On
// an option error or a help request it writes the message and the usage
// screen and gives back the exit status, 2.
[[nodiscard]] std::expected<RunSettings, int> parseCommandLine(
    std::span<const std::string> arguments, os::TextOutput& out, os::TextOutput& err);

}  // namespace run
