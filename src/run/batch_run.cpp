#include "run/batch_run.h"

#include <algorithm>
#include <limits>
#include <new>
#include <unordered_map>

#include "os/file_name_key.h"
#include "run/listed_name.h"
#include "run/shared_output.h"
#include "util/words.h"

namespace run {

namespace {

constexpr std::string_view kDatExtension = ".dat";
constexpr std::string_view kCsvExtension = ".csv";

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool isDatFileName(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view extension = name.substr(dot);
  // No character outside ASCII lower-cases to d, a or t, so comparing the
  // ASCII letters case-blind is the whole Unicode rule here.
  return std::ranges::equal(extension, kDatExtension,
                            [](char a, char b) { return asciiLower(a) == b; });
}

ConversionJob jobForEntry(std::string_view name, const RunSettings& settings, os::PathStyle style) {
  std::string csvName(name.substr(0, name.size() - kDatExtension.size()));
  csvName.append(kCsvExtension);
  return ConversionJob{
      .inputPath = os::joinPath(settings.sourceFolder, name, style),
      .outputPath = os::joinPath(settings.outputFolder, csvName, style),
      .archivePath = os::joinPath(settings.archiveFolder, name, style),
      .offsetHours = settings.offsetHours,
      .listed = {},
  };
}

std::vector<std::optional<std::size_t>> findSharedOutputs(const std::vector<ConversionJob>& jobs,
                                                          FileNameKey key) {
  std::vector<std::optional<std::size_t>> sharedWith(jobs.size());
  std::unordered_map<std::string, std::size_t> firstJobOf;
  firstJobOf.reserve(jobs.size());
  for (std::size_t index = 0; index < jobs.size(); ++index) {
    auto [first, isNew] = firstJobOf.try_emplace(key(jobs[index].outputPath), index);
    if (!isNew) sharedWith[index] = first->second;
  }
  return sharedWith;
}

std::size_t jobsAtOnce(std::optional<std::size_t> openFiles, std::size_t filesPerJob) {
  // The listing and what the system's libraries open.
  constexpr std::size_t kReservedFiles = 64;
  if (!openFiles) return std::numeric_limits<std::size_t>::max();
  if (*openFiles <= kReservedFiles + filesPerJob) return 1;
  return (*openFiles - kReservedFiles) / filesPerJob;
}

namespace {

// The jobs of the folder's DAT files, in the byte order of their names.
util::Result<std::vector<ConversionJob>> listJobs(os::FileSystem& files,
                                                  const RunSettings& settings,
                                                  const Diagnostics& diagnostics) {
  auto entries = files.list(settings.sourceFolder);
  if (!entries) return std::unexpected(std::move(entries.error()));
  std::ranges::sort(*entries, {}, &os::FolderEntry::name);
  std::vector<ConversionJob> jobs;
  for (const os::FolderEntry& entry : *entries) {
    if (!isDatFileName(entry.name)) continue;
    if (os::holdsSeparator(entry.name, os::kNativePathStyle)) {
      reportNameWithSeparator(entry.name, settings, os::kNativePathStyle, diagnostics);
      continue;
    }
    jobs.push_back(jobForEntry(entry.name, settings, os::kNativePathStyle));
    jobs.back().listed = entry.identity;
  }
  return jobs;
}

}  // namespace

namespace {

// The jobs of the folder and, for each, the earlier job whose CSV file it
// would share: such a job gives way untouched, and its line is written here.
struct ListedJobs {
  std::vector<ConversionJob> jobs;
  std::vector<std::optional<std::size_t>> sharedWith;
};

util::Result<ListedJobs> prepareJobs(os::FileSystem& files, const RunSettings& settings,
                                     const Diagnostics& diagnostics) {
  try {
    util::Result<std::vector<ConversionJob>> jobs = listJobs(files, settings, diagnostics);
    if (!jobs) return std::unexpected(std::move(jobs.error()));
    ListedJobs listed{std::move(*jobs), {}};
    listed.sharedWith = findSharedOutputs(listed.jobs, os::fileNameKey);
    for (std::size_t index = 0; index < listed.jobs.size(); ++index) {
      if (!listed.sharedWith[index]) continue;
      // Two jobs writing one CSV file at once would mix their rows, and
      // both DAT files would be archived: the later job gives way untouched.
      reportSharedOutput(listed.jobs[index].outputPath,
                         listed.jobs[*listed.sharedWith[index]].inputPath, diagnostics);
    }
    return listed;
  } catch (const std::bad_alloc&) {
    // Before any job has started, like a folder that cannot be listed.
    return std::unexpected(
        util::Step{.operation = util::words::kList, .path = settings.sourceFolder}.failure(
            util::words::kOutOfMemory));
  }
}

// 0 when nothing failed, otherwise 1 after the total line.
int exitStatus(const Diagnostics& diagnostics) {
  std::uint64_t failures = diagnostics.numErrors.read();
  if (failures == 0) return 0;
  diagnostics.log.formattedLine(util::words::kTotalErrorsLine, failures);
  return 1;
}

}  // namespace

int runBatch(const RunSettings& settings, const Diagnostics& diagnostics, const Worker& worker,
             const BatchWiring& wiring, const std::function<void()>& afterJobs) {
  util::Result<ListedJobs> listed = prepareJobs(wiring.files, settings, diagnostics);
  if (!listed) {
    diagnostics.log.fatalLine(listed.error());
    if (afterJobs) afterJobs();
    return 1;  // no job has started
  }
  std::vector<ConversionJob>& jobs = listed->jobs;
  const std::vector<std::optional<std::size_t>>& sharedWith = listed->sharedWith;

  CompletionCounter& completion = wiring.starter.completion();
  // What every job's work refers to, so that the work is two references and
  // handing it over allocates nothing.
  const struct {
    const Worker& worker;
    CompletionCounter& completion;
  } launch{worker, completion};
  for (std::size_t index = 0; index < jobs.size(); ++index) {
    if (sharedWith[index]) continue;
    // Beyond the files the process may hold open, jobs would fail with "Too
    // many open files": the next one waits for an earlier one to end.
    completion.waitUntilBelow(wiring.maxJobs);
    completion.add();
    // The job signals its completion once the worker has returned, with
    // every file of the job closed by then. It refers to its job in the list,
    // which outlives the wait.
    std::function<void()> work = [&launch, &job = jobs[index]] {
      launch.worker(job);
      launch.completion.signal();
    };
    // When the system refuses another thread the job runs here and now, so no
    // file is left out of the run.
    if (!wiring.starter.start(work)) work();
  }
  completion.waitUntilZero();
  if (afterJobs) afterJobs();
  return exitStatus(diagnostics);
}

}  // namespace run
