#pragma once

#include "job/job_road.h"
#include "run/diagnostics.h"

namespace job {

// After the run's last job, before its exit status: the archive folder
// synced if a file moved into it and the source folder if a name in it
// changed, so that every move the exit status reports as done is on the
// disk; then, once both syncs went through, the run's folder removed if it
// is empty. Each failure is one line, "error syncing directory: sync FOLDER:
// cause", and one raise of the tally.
void finishRun(RunShare& run, const run::Diagnostics& diagnostics);

}  // namespace job
