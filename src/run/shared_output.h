#pragma once

#include <string>

#include "run/diagnostics.h"

namespace run {

// Reports a job that gives way because another job of the run writes the
// same CSV file: "error trying to create output file: open <output path>:
// also the output file of <keeper's input path> in this run", counted once.
void reportSharedOutput(const std::string& outputPath, const std::string& keeperInputPath,
                        const Diagnostics& diagnostics);

}  // namespace run
