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
  bool synced = true;
  if (run.archivedAny.load()) {
    if (auto done = run.files.syncFolder(openable(run.paths.archive)); !done) {
      report(run.paths.archive, done.error(), diagnostics);
      synced = false;
    }
  }
  if (run.sourceChanged.load() || run.handOver.made()) {
    if (auto done = run.files.syncFolder(openable(run.paths.source)); !done) {
      report(run.paths.source, done.error(), diagnostics);
      synced = false;
    }
  }
  // The run's folder goes only once the names that its files moved to are
  // on the disk: until then a power cut may keep the folder's removal and
  // lose those names, and with them the files. A folder left stays for the
  // next run, which puts back what it holds and removes it.
  if (!synced) return;
  if (auto finished = run.handOver.finish(); !finished) {
    report(run.handOver.path(), finished.error(), diagnostics);
  }
}

}  // namespace job
