#include "job/run_road.h"

#include "job/hand_over.h"
#include "job/job_road.h"
#include "run/batch_run.h"

namespace job {

int runFolders(const run::RunSettings& settings, const run::Diagnostics& diagnostics,
               const RunWiring& wiring) {
  RunShare share{wiring.files, RunClaims(wiring.files, wiring.starter), wiring.runTag};
  putBackLeftovers(wiring.files, settings.sourceFolder, diagnostics);
  return run::runBatch(settings, diagnostics,
                       [&](const run::ConversionJob& job) { processFile(job, diagnostics, share); },
                       {wiring.files, wiring.starter, wiring.maxJobs});
}

}  // namespace job
