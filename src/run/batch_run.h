#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "os/path_rules.h"
#include "run/conversion_job.h"
#include "run/diagnostics.h"
#include "run/run_settings.h"

namespace run {

using Worker = std::function<void(ConversionJob)>;

// True when the name's extension is ".dat" in any letter case.
bool isDatFileName(std::string_view name);

// The input, output and archive paths of the job for one selected entry.
ConversionJob jobForEntry(std::string_view name, const RunSettings& settings, os::PathStyle style);

// Lists the source folder, starts one job per DAT file on a thread of its own,
// waits for all of them and gives the exit status: 0 when nothing failed, 1
// otherwise. A folder that cannot be listed ends the process with a fatal line.
int runBatch(const RunSettings& settings, const Diagnostics& diagnostics, const Worker& worker);

}  // namespace run
