#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/path_rules.h"
#include "run/conversion_job.h"
#include "run/diagnostics.h"
#include "run/run_settings.h"

namespace run {

using Worker = std::function<void(const ConversionJob&)>;

// True when the name's extension is ".dat" in any letter case.
bool isDatFileName(std::string_view name);

// The input, output and archive paths of the job for one selected entry.
ConversionJob jobForEntry(std::string_view name, const RunSettings& settings, os::PathStyle style);

// For each job, the earlier job (by index) that would write the same CSV
// file, or none. Two output paths are one file when their keys are equal;
// the key function gives the host file system's way of comparing names.
// Since every job's folders are the same and the output name keeps the stem
// of the DAT name, two jobs with one archive path also share their output.
using FileNameKey = std::string (*)(std::string_view path);
std::vector<std::optional<std::size_t>> findSharedOutputs(const std::vector<ConversionJob>& jobs,
                                                          FileNameKey key);

// How many jobs may run at once when the process may open `openFiles` more
// files (none: no limit) and each job holds up to `filesPerJob`: the rest,
// after room for the process's own files, divided among the jobs; at least
// one.
std::size_t jobsAtOnce(std::optional<std::size_t> openFiles, std::size_t filesPerJob);

// Lists the source folder, starts one job per DAT file on a thread of its own,
// at most `maxJobs` at once (a job starts when an earlier one has ended),
// waits for all of them and gives the exit status: 0 when nothing failed, 1
// otherwise. A folder that cannot be listed gives a fatal line and status 1,
// and no job starts.
// Of jobs that would share a CSV file, only the first in listing order runs;
// each other one is a failure line, and its DAT file waits for the next run.
// `afterJobs`, if given, runs once every job has ended, before the tally is
// read (its failures count).
int runBatch(const RunSettings& settings, const Diagnostics& diagnostics, const Worker& worker,
             std::size_t maxJobs, const std::function<void()>& afterJobs = {});

}  // namespace run
