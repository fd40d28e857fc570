#include "job/run_end.h"

#include "job/job_texts.h"
#include "os/error.h"

namespace job {

namespace {

void report(const std::string& folder, const os::FileFault& fault,
            const run::Diagnostics& diagnostics) {
  diagnostics.log.logLine(
      {kSyncFolderFailure, os::operationError("sync", folder, fault.message).text});
  diagnostics.numErrors.raise();
}

// The folder to open for a sync: an empty path is the working folder.
std::string openable(const std::string& folder) { return folder.empty() ? "." : folder; }

}  // namespace

void finishRun(RunShare& run, const run::Diagnostics& diagnostics) {
  if (auto finished = run.handOver.finish(); !finished) {
    report(run.handOver.path(), finished.error(), diagnostics);
  }
  if (run.archivedAny.load()) {
    if (auto synced = run.files.syncFolder(openable(run.folders.archive)); !synced) {
      report(run.folders.archive, synced.error(), diagnostics);
    }
  }
  if (run.sourceChanged.load() || run.handOver.made()) {
    if (auto synced = run.files.syncFolder(openable(run.folders.source)); !synced) {
      report(run.folders.source, synced.error(), diagnostics);
    }
  }
}

}  // namespace job
