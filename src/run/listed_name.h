#pragma once

#include <string_view>

#include "os/path_rules.h"
#include "run/diagnostics.h"
#include "run/run_settings.h"

namespace run {

// A listed name is one name. On Windows a folder shared from another system
// can hold a name with "\" or "/" in it, such as "..\other\R1.dat": joined
// to the folders, it would lead to files outside them. Such a DAT name gets
// "error trying to open input file: open SOURCE\NAME: name holds a path
// separator", counted once, and no job: its entry stays where it is.
void reportNameWithSeparator(std::string_view name, const RunSettings& settings,
                             os::PathStyle style, const Diagnostics& diagnostics);

}  // namespace run
