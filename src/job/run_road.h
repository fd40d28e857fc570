#pragma once

#include <cstddef>
#include <string>

#include "os/file_system.h"
#include "run/diagnostics.h"
#include "run/job_starter.h"
#include "run/run_settings.h"

namespace job {

// What one run works through: the file system, the starter of its jobs, the
// run's own tag and how many jobs may run at once.
struct RunWiring {
  os::FileSystem& files;
  run::JobStarter& starter;
  std::string runTag;
  std::size_t maxJobs;
};

// One run of the program over its folders: the files that a killed run left
// on their way to the archive are put back, then every DAT file of the source
// folder is converted and handed over, a job each; gives the exit status.
[[nodiscard]] int runFolders(const run::RunSettings& settings, const run::Diagnostics& diagnostics,
                             const RunWiring& wiring);

}  // namespace job
