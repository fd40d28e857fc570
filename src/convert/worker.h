#pragma once

#include "run/conversion_job.h"
#include "run/diagnostics.h"

namespace convert {

// Converts one DAT file into its CSV file and moves it into the archive
// folder. The first failure is reported as one log line, counted once and
// ends the job; the completion signal is given on every way out.
void processFile(run::ConversionJob job, const run::Diagnostics& diagnostics);

}  // namespace convert
