#include "job/run_end.h"

#include "util/words.h"

namespace job {

namespace {

void report(const std::string& folder, const os::FileFault& fault,
            const run::Diagnostics& diagnostics) {
  diagnostics.log.stepLine(
      {.message = util::words::kSyncFolderFailure, .operation = util::words::kSync, .path = folder},
      fault.message);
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
    if (auto synced = run.files.syncFolder(openable(run.paths.archive)); !synced) {
      report(run.paths.archive, synced.error(), diagnostics);
    }
  }
  if (run.sourceChanged.load() || run.handOver.made()) {
    if (auto synced = run.files.syncFolder(openable(run.paths.source)); !synced) {
      report(run.paths.source, synced.error(), diagnostics);
    }
  }
}

}  // namespace job
