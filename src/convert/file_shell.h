#pragma once

#include <cstddef>

#include "convert/job_files.h"
#include "convert/run_claims.h"
#include "run/conversion_job.h"
#include "run/diagnostics.h"

namespace convert {

// The most files a job holds open at once: the lock on the DAT file, the DAT
// file and the CSV file (whose lock shares its open file).
inline constexpr std::size_t kFilesPerJob = 3;

// Converts one DAT file into its CSV file, forces the CSV file to disk and
// moves the DAT file into the archive folder, if it is still the file that
// was converted and unchanged. The first failure is reported as one log line,
// counted once and ends the job; memory refused is such a failure too, so
// nothing is thrown out of the job. A DAT file that another run is
// converting, or that has been moved or replaced since it was listed, is left
// to that run without a word. The claims are shared by every job of the run.
void processFile(const run::ConversionJob& job, const run::Diagnostics& diagnostics,
                 RunClaims& claims, JobFiles& files = systemJobFiles()) noexcept;

}  // namespace convert
