#include "convert/worker.h"

#include <string>

#include "convert/csv_encoder.h"
#include "convert/line_reader.h"
#include "convert/meter_read_row.h"
#include "convert/meter_record.h"
#include "convert/output_buffer.h"
#include "convert/read_timestamp.h"
#include "os/file.h"
#include "os/file_lock.h"
#include "run/shared_output.h"

namespace convert {

namespace {

// Gives the job's completion signal when the worker ends, whichever way.
class CompletionGuard {
 public:
  explicit CompletionGuard(run::CompletionCounter* completion) : completion_(completion) {}
  CompletionGuard(const CompletionGuard&) = delete;
  CompletionGuard& operator=(const CompletionGuard&) = delete;
  ~CompletionGuard() {
    if (completion_ != nullptr) completion_->signal();
  }

 private:
  run::CompletionCounter* completion_;
};

// A record too short to hold a read value stops the file like a reading
// failure: the next run tries again once the file is mended.
os::Error shortRecordError(const std::string& path, std::uint64_t lineNumber,
                           std::size_t fieldCount) {
  return os::Error{"line " + std::to_string(lineNumber) + " of " + path +
                   ": meter-read record has " + std::to_string(fieldCount) + " fields, at least " +
                   std::to_string(readValueField) + " are needed"};
}

}  // namespace

void processFile(run::ConversionJob job, const run::Diagnostics& diagnostics,
                 OutputClaims& claims) {
  // Declared first so that it runs last: every file below is closed by then.
  CompletionGuard completion(job.completion);
  auto report = [&](std::string_view message, const os::Error& error) {
    diagnostics.log.logLine({message, error.text});
    diagnostics.numErrors.raise();
  };

  auto input = os::File::openForReading(job.inputPath);
  if (!input) return report("error trying to open input file:", input.error());
  // Held until the DAT file has moved, so that another run can neither
  // convert it at the same time nor rewrite its CSV file after the move.
  auto lock = os::FileLock::tryLock(*input);
  if (!lock) return report("error trying to open input file:", lock.error());
  if (lock->state() == os::FileLock::State::heldElsewhere ||
      lock->state() == os::FileLock::State::movedOrReplaced) {
    return;  // another run has it, or has had it
  }
  auto output = os::File::openForWriting(job.outputPath);
  if (!output) return report("error trying to create output file:", output.error());
  // Claimed before it is emptied, so that a job giving way leaves the bytes
  // of the job that writes the file alone.
  if (auto identity = output->diskIdentity()) {
    if (auto keeper = claims.claim(*identity, job.inputPath)) {
      return run::reportSharedOutput(job.outputPath, *keeper, diagnostics);
    }
  }
  if (auto emptied = output->truncate(); !emptied) {
    return report("error trying to create output file:", emptied.error());
  }

  OutputBuffer buffer(*output);
  CsvEncoder csv(buffer);
  if (auto failure = csv.writeRecord(csvHeader)) {
    return report("error writing output file:", *failure);
  }

  const RecordTemplate rowTemplate(meterReadRowTemplate, meterReadRowColumns);
  const FixedOffsetZone zone = buildZone(job.offsetHours);
  LineReader lines(*input, job.inputPath);
  std::optional<os::Error> readingFailure;
  std::uint64_t lineNumber = 0;
  while (auto line = lines.nextLine()) {
    ++lineNumber;
    if (!isMeterReadRecord(*line)) continue;
    const MeterReadFields fields = takeMeterReadFields(*line);
    if (fields.fieldCount < readValueField) {
      // Once the file has failed, a short record may be the line the failure
      // cut off: the file's failure is then the cause to report.
      readingFailure = lines.readingFailure()
                           ? lines.readingFailure()
                           : shortRecordError(job.inputPath, lineNumber, fields.fieldCount);
      break;
    }
    TimestampText timestamp = convertReadTimestamp(fields.readTimestamp, zone, diagnostics);
    // The row of makeRow, with its fixed columns joined once per file.
    const std::string_view varying[] = {fields.meterSerialNumber, timestamp.view(),
                                        fields.readValue};
    if (auto failure = csv.writeRecord(rowTemplate, varying)) {
      return report("error writing output file:", *failure);
    }
  }
  csv.flush();

  if (!readingFailure) readingFailure = lines.readingFailure();
  if (readingFailure) return report("error reading input file:", *readingFailure);
  if (auto closed = input->close(); !closed) {
    return report("error closing input file:", closed.error());
  }
  if (auto failure = csv.failure()) return report("error writing output file:", *failure);
  // On disk before the DAT file leaves: after a power cut an archived DAT
  // file always has its whole CSV file.
  if (auto synced = output->sync(); !synced) {
    return report("error writing output file:", synced.error());
  }
  if (auto closed = output->close(); !closed) {
    return report("error closing output file:", closed.error());
  }
  if (auto moved = os::moveFileReplacing(job.inputPath, job.archivePath); !moved) {
    diagnostics.log.formattedLine("error moving input file to archive directory: %s\n",
                                  {std::string_view{moved.error().text}});
    diagnostics.numErrors.raise();
  }
}

}  // namespace convert
