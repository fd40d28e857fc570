#include "convert/file_shell.h"

#include <new>
#include <optional>

#include "convert/output_buffer.h"
#include "convert/read_timestamp.h"
#include "convert/stream_conversion.h"
#include "run/shared_output.h"

namespace convert {

namespace {

// Where a job stands, for the line of a failure that has no error value of
// its own: memory refused. The step's message, operation and path.
struct Step {
  std::string_view message;
  std::string_view operation;
  const std::string* path;
};

class JobRun {
 public:
  JobRun(const run::ConversionJob& job, const run::Diagnostics& diagnostics, RunClaims& claims,
         JobFiles& files)
      : job_(job), diagnostics_(diagnostics), claims_(claims), files_(files) {}

  void run();
  void reportOutOfMemory() const;

 private:
  void report(std::string_view message, const util::Error& error) const {
    diagnostics_.log.logLine({message, error.text});
    diagnostics_.numErrors.raise();
  }
  void reportMove(const util::Error& error) const {
    diagnostics_.log.formattedLine(kMoveFailure, {std::string_view{error.text}});
    diagnostics_.numErrors.raise();
  }
  void enter(std::string_view message, std::string_view operation, const std::string& path) {
    step_ = {message, operation, &path};
  }

  static constexpr std::string_view kOpenFailure = "error trying to open input file:";
  static constexpr std::string_view kCreateFailure = "error trying to create output file:";
  static constexpr std::string_view kWriteFailure = "error writing output file:";
  static constexpr std::string_view kMoveFailure =
      "error moving input file to archive directory: %s\n";
  static constexpr std::string_view kInUseElsewhere = "in use by another run";

  const run::ConversionJob& job_;
  const run::Diagnostics& diagnostics_;
  RunClaims& claims_;
  JobFiles& files_;
  Step step_{kOpenFailure, "open", &job_.inputPath};
};

// The job's whole road in one place, step by step, each step's failure beside
// it; it becomes a short script of phases when the file handling moves.
// NOLINTNEXTLINE(readability-function-size)
void JobRun::run() {
  // The turn on the DAT file passes on only after the lock on it has ended,
  // which is declared after it: the next job of the run with this file would
  // otherwise find it locked and take that for another run.
  std::optional<IdentityClaims::Claim> inputTurn;

  enter(kOpenFailure, "open", job_.inputPath);
  // Held until the DAT file has moved, so that another run can neither
  // convert it at the same time nor rewrite its CSV file after the move.
  auto lock = files_.openInputLock(job_.inputPath);
  if (!lock) return report(kOpenFailure, lock.error());
  // Two names of one file in this run take turns: the lock would refuse the
  // second as if another run held it.
  inputTurn.emplace(claims_.inputs.claimInTurn((*lock)->file(), job_.inputPath));
  const os::FileLock::State state = (*lock)->tryLock();
  if (state == os::FileLock::State::heldElsewhere) return;  // another run has it
  auto input = state == os::FileLock::State::held ? (*lock)->openForReading()
                                                  : files_.openInput(job_.inputPath);
  if (!input) return report(kOpenFailure, input.error());
  // Moved away before the lock was taken (another run has had it), or
  // replaced (the next run converts the newcomer).
  if (*input == nullptr) return;
  // What the file was when its conversion began; it is moved only if it
  // still is that, so no reading written after this point is archived
  // unconverted.
  const std::optional<os::FileSnapshot> opened = (*input)->snapshot();

  enter(kCreateFailure, "open", job_.outputPath);
  auto output = files_.openOutput(job_.outputPath);
  if (!output) return report(kCreateFailure, output.error());
  // The claim on the CSV file ends while the file is still open, declared
  // after it, so that no later job finds it alive once the file is closed.
  std::optional<IdentityClaims::Claim> outputClaim;
  // Claimed before it is emptied, so that a job giving way leaves the bytes
  // of the job that writes the file alone: within the run by its identity,
  // against other runs by a lock that lasts until the DAT file has moved.
  if (auto identity = (*output)->diskIdentity()) {
    auto claimed = claims_.outputs.tryClaim(*identity, job_.inputPath, job_.outputPath);
    if (!claimed) return run::reportSharedOutput(job_.outputPath, claimed.error(), diagnostics_);
    outputClaim.emplace(std::move(*claimed));
  }
  auto outputLock = (*output)->lockAgainstOtherRuns();
  if (!outputLock) return report(kCreateFailure, outputLock.error());
  if (*outputLock == os::FileLock::State::heldElsewhere) {
    return report(kCreateFailure, os::operationError("open", job_.outputPath, kInUseElsewhere));
  }
  if (auto emptied = (*output)->truncate(); !emptied)
    return report(kCreateFailure, emptied.error());

  enter(kWriteFailure, "write", job_.outputPath);
  OutputBuffer buffer(**output);
  enter("error reading input file:", "read", job_.inputPath);
  if (auto failure = convertStream(**input, job_.inputPath, buffer, buildZone(job_.offsetHours),
                                   diagnostics_, os::localNow)) {
    return report(failure->message, failure->error);
  }
  enter("error closing input file:", "close", job_.inputPath);
  if (auto closed = (*input)->close(); !closed) return report(step_.message, closed.error());
  enter(kWriteFailure, "write", job_.outputPath);
  if (auto failure = buffer.keptFailure()) return report(kWriteFailure, *failure);
  // On disk before the DAT file leaves: after a power cut an archived DAT
  // file always has its whole CSV file.
  if (auto synced = (*output)->sync(); !synced) return report(kWriteFailure, synced.error());
  enter("error closing output file:", "close", job_.outputPath);
  if (auto closed = (*output)->close(); !closed) return report(step_.message, closed.error());

  enter(kMoveFailure, "rename", job_.inputPath);
  // A file whose system gives no snapshot cannot be shown unchanged.
  if (!opened) {
    return reportMove(os::operationError("rename", job_.inputPath + " " + job_.archivePath,
                                         os::kChangedWhileConverted));
  }
  if (auto moved = files_.moveIfUnchanged(job_.inputPath, job_.archivePath, *opened); !moved) {
    reportMove(moved.error());
  }
}

// Everything a job allocates was freed on the way here, so the line has room.
void JobRun::reportOutOfMemory() const {
  try {
    if (step_.message == kMoveFailure) {
      diagnostics_.log.formattedLine(
          "error moving input file to archive directory: %s %s %s: %s\n",
          {step_.operation, *step_.path, std::string_view{job_.archivePath}, util::kOutOfMemory});
    } else {
      diagnostics_.log.formattedLine(
          "%s %s %s: %s\n", {step_.message, step_.operation, *step_.path, util::kOutOfMemory});
    }
  } catch (const std::bad_alloc&) {
    // Not even the line fits: the total at the end still counts the job.
  }
  diagnostics_.numErrors.raise();
}

}  // namespace

void processFile(const run::ConversionJob& job, const run::Diagnostics& diagnostics,
                 RunClaims& claims, JobFiles& files) noexcept {
  JobRun jobRun(job, diagnostics, claims, files);
  try {
    jobRun.run();
  } catch (const std::bad_alloc&) {
    jobRun.reportOutOfMemory();
  }
}

}  // namespace convert
