#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "job/hand_over_folder.h"
#include "job/run_claims.h"
#include "os/file_system.h"
#include "run/conversion_job.h"
#include "run/diagnostics.h"

namespace job {

// The handles a job holds at most at once: the lock on its DAT file, the DAT
// file, the CSV file and the CSV file's lock (a second handle on it, which
// outlives the file's own). The job holds them in one array of this size, and
// the batch run divides the process's open files by it.
inline constexpr std::size_t kHandlesPerJob = 4;

// The folders of the run, as the command line gave them (an empty one is
// the working folder).
struct RunFolders {
  std::string source;
  std::string output;
  std::string archive;
};

// What the jobs of one run share.
struct RunShare {
  os::FileSystem& files;
  RunClaims claims;
  RunFolders folders;
  // Where the DAT files wait on their way from the source folder to the
  // archive: a folder of this run's own.
  HandOverFolder handOver;
  // Whether the run moved a file into the archive, or changed a name of the
  // source folder otherwise (a leftover put back): the folders to sync at
  // the end.
  std::atomic<bool> archivedAny{false};
  std::atomic<bool> sourceChanged{false};
};

// Converts one DAT file into its CSV file, forces the CSV file to disk and
// hands the DAT file over to the archive folder, if it is still the file that
// was converted and unchanged. The first failure is reported as one log line,
// counted once and ends the job; memory refused is such a failure too, so
// nothing is thrown out of the job. A DAT file that another run is
// converting, or that has been moved or replaced since it was listed, is left
// to that run without a word.
void processFile(const run::ConversionJob& job, const run::Diagnostics& diagnostics,
                 RunShare& run) noexcept;

}  // namespace job
