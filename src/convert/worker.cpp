#include "convert/worker.h"

#include "convert/output_buffer.h"
#include "convert/read_timestamp.h"
#include "convert/stream_conversion.h"
#include "run/shared_output.h"

namespace convert {

void processFile(const run::ConversionJob& job, const run::Diagnostics& diagnostics,
                 OutputClaims& claims, JobFiles& files) {
  auto report = [&](std::string_view message, const util::Error& error) {
    diagnostics.log.logLine({message, error.text});
    diagnostics.numErrors.raise();
  };

  // Held until the DAT file has moved, so that another run can neither
  // convert it at the same time nor rewrite its CSV file after the move.
  auto lock = files.lockInput(job.inputPath);
  if (!lock) return report("error trying to open input file:", lock.error());
  const os::FileLock::State state = (*lock)->state();
  if (state == os::FileLock::State::heldElsewhere) return;  // another run has it
  auto input = state == os::FileLock::State::held ? (*lock)->openForReading()
                                                  : files.openInput(job.inputPath);
  if (!input) return report("error trying to open input file:", input.error());
  // Moved away before the lock was taken (another run has had it), or
  // replaced (the next run converts the newcomer).
  if (*input == nullptr) return;

  auto output = files.openOutput(job.outputPath);
  if (!output) return report("error trying to create output file:", output.error());
  // Claimed before it is emptied, so that a job giving way leaves the bytes
  // of the job that writes the file alone.
  if (auto identity = (*output)->diskIdentity()) {
    if (auto keeper = claims.claim(*identity, job.inputPath)) {
      return run::reportSharedOutput(job.outputPath, *keeper, diagnostics);
    }
  }
  if (auto emptied = (*output)->truncate(); !emptied) {
    return report("error trying to create output file:", emptied.error());
  }

  OutputBuffer buffer(**output);
  if (auto failure = convertStream(**input, job.inputPath, buffer, buildZone(job.offsetHours),
                                   diagnostics, os::localNow)) {
    return report(failure->message, failure->error);
  }
  if (auto closed = (*input)->close(); !closed) {
    return report("error closing input file:", closed.error());
  }
  if (auto failure = buffer.keptFailure()) return report("error writing output file:", *failure);
  // On disk before the DAT file leaves: after a power cut an archived DAT
  // file always has its whole CSV file.
  if (auto synced = (*output)->sync(); !synced) {
    return report("error writing output file:", synced.error());
  }
  if (auto closed = (*output)->close(); !closed) {
    return report("error closing output file:", closed.error());
  }
  if (auto moved = files.moveReplacing(job.inputPath, job.archivePath); !moved) {
    diagnostics.log.formattedLine("error moving input file to archive directory: %s\n",
                                  {std::string_view{moved.error().text}});
    diagnostics.numErrors.raise();
  }
}

}  // namespace convert
