#include "job/run_road.h"

#include "job/folder_guard.h"
#include "job/hand_over.h"
#include "job/job_road.h"
#include "job/run_end.h"
#include "run/batch_run.h"

namespace job {

int runFolders(const run::RunSettings& settings, const run::Diagnostics& diagnostics,
               const RunWiring& wiring) {
  os::FileSystem& files = wiring.files;
  RunShare share{files,
                 RunClaims(files, wiring.starter),
                 {settings.sourceFolder, settings.outputFolder, settings.archiveFolder},
                 HandOverFolder(files, settings.sourceFolder, wiring.runTag, wiring.starter),
                 guardFolders(files, settings)};
  share.sourceChanged =
      putBackLeftovers(files, settings.sourceFolder, settings.archiveFolder, diagnostics);
  return run::runBatch(
      settings, diagnostics,
      [&](const run::ConversionJob& job) { processFile(job, diagnostics, share); },
      {files, wiring.starter, wiring.maxJobs}, [&] { finishRun(share, diagnostics); });
}

}  // namespace job
