#include "job/job_road.h"

#include <cstdint>
#include <expected>
#include <new>
#include <optional>

#include "convert/output_buffer.h"
#include "convert/read_timestamp.h"
#include "convert/stream_conversion.h"
#include "job/file_opening.h"
#include "job/hand_over.h"
#include "job/handle_streams.h"
#include "job/job_hold.h"
#include "job/taken_by_other_run.h"
#include "run/shared_output.h"
#include "util/words.h"

namespace job {

namespace {

namespace words = util::words;

// A phase goes on, or ends the job: with the failure of the step the job
// stands at, or with none where the job gives way to another run without a
// word.
using Stop = std::optional<util::Error>;
using Phase = std::expected<void, Stop>;

std::unexpected<Stop> quietly() { return std::unexpected<Stop>(std::nullopt); }

class JobRoad {
 public:
  JobRoad(const run::ConversionJob& job, const run::Diagnostics& diagnostics, RunShare& run)
      : job_(job), diagnostics_(diagnostics), run_(run), files_(run.files) {}

  // The phases in their order; the first that stops ends the job.
  void run() {
    JobHold hold;
    Phase done = lockAndOpenDat(hold);
    if (done) done = leaveArchivedFile(hold);
    if (done) done = openCsv(hold);
    if (done) done = claimLockAndEmptyCsv(hold);
    if (done) done = convert(hold);
    if (done) done = syncAndClose(hold);
    if (done) done = keepWrittenCsv();
    if (done) done = handOverDat();
    if (!done && done.error()) report(*done.error());
  }
  void reportOutOfMemory() const;

 private:
  Phase lockAndOpenDat(JobHold& hold);
  Phase openDatOnceLocked(JobHold& hold, const os::FileIdentity& locked);
  Phase leaveArchivedFile(JobHold& hold);
  std::expected<bool, util::Error> isArchivedUnderOtherName();
  std::expected<std::optional<os::FileStatus>, util::Error> lookAt(const std::string& path,
                                                                   os::LinkAtName link) const;
  Phase openCsv(JobHold& hold);
  Phase claimLockAndEmptyCsv(JobHold& hold);
  Phase leaveDatTakenMeanwhile();
  Phase convert(JobHold& hold);
  Phase syncAndClose(JobHold& hold);
  Phase keepWrittenCsv();
  Phase handOverDat();

  // The steps of the job's files. Each failure line, memory refused
  // included, opens with the words of the step entered last.
  util::Step datOpening() const {
    return {.message = words::kOpenFailure, .operation = words::kOpen, .path = job_.inputPath};
  }
  util::Step csvOpening() const {
    return {.message = words::kCreateFailure, .operation = words::kOpen, .path = job_.outputPath};
  }
  util::Step datReading() const {
    return {.message = words::kReadFailure, .operation = words::kRead, .path = job_.inputPath};
  }
  util::Step csvWriting() const {
    return {.message = words::kWriteFailure, .operation = words::kWrite, .path = job_.outputPath};
  }
  void enter(const util::Step& step) { step_ = step; }
  // The failure of the step entered, in its own words or as a helper gave it.
  std::unexpected<Stop> fail(std::string_view cause) const {
    return std::unexpected<Stop>(step_.failure(cause));
  }
  static std::unexpected<Stop> fail(util::Error error) {
    return std::unexpected<Stop>(std::move(error));
  }
  void report(const util::Error& failure) const;

  const run::ConversionJob& job_;
  const run::Diagnostics& diagnostics_;
  RunShare& run_;
  os::FileSystem& files_;
  util::Step step_ = datOpening();
  // What the DAT file was when its conversion began; it is archived only if
  // it still is that, so no reading written after this point is archived
  // unconverted.
  os::FileSnapshot converted_;
  std::uint64_t datLinks_ = 1;  // the DAT file's names when it was opened
  os::FileIdentity csvIdentity_;
  // What the job looks at before it archives the DAT file: where a lock call
  // fails, overlapping runs may reach one file without each other's locks.
  std::uint64_t csvWritten_ = 0;
};

Phase JobRoad::lockAndOpenDat(JobHold& hold) {
  enter(datOpening());
  auto lock = openOrdinaryFile(files_, job_.inputPath, os::OpenMode::lock);
  if (!lock) {
    // Another run that overlaps this one took it after the listing.
    if (takenByOtherRun(files_, job_)) return quietly();
    return fail(std::move(lock.error()));
  }
  hold[JobHold::kDatLock] = std::move(lock->handle);
  const os::FileIdentity locked = lock->status.snapshot.identity;
  // Two names of one file in this run take turns: the lock would refuse the
  // second as if another run held it.
  hold.datTurn.emplace(run_.claims.inputs.claimInTurn(locked, job_.inputPath));
  switch (files_.tryLock(hold[JobHold::kDatLock].get())) {
    case os::LockState::heldElsewhere:
      return quietly();  // another run has it
    case os::LockState::held:
      return openDatOnceLocked(hold, locked);
    case os::LockState::notSupported:
      break;
  }
  auto dat = openOrdinaryFile(files_, job_.inputPath, os::OpenMode::reading);
  if (!dat) return fail(std::move(dat.error()));
  hold[JobHold::kDat] = std::move(dat->handle);
  converted_ = dat->status.snapshot;
  datLinks_ = dat->status.links;
  return {};
}

// The locked file opened for reading by its path. When the path no longer
// names it, another run has moved it away between the lock's open and the
// lock (no line), someone else took it away (its line), or it was replaced
// (the next run converts the newcomer).
Phase JobRoad::openDatOnceLocked(JobHold& hold, const os::FileIdentity& locked) {
  auto handle = openUnblocked(files_, job_.inputPath, os::OpenMode::reading);
  if (!handle) {
    if (handle.error().kind == os::FileFault::Kind::gone && takenByOtherRun(files_, job_, locked)) {
      return quietly();
    }
    return fail(openError(files_, job_.inputPath, os::OpenMode::reading, handle.error()));
  }
  hold[JobHold::kDat] = os::OpenHandle(files_, *handle);
  auto status = files_.status(*handle);
  if (!status) return fail(status.error().message);
  if (status->kind != os::FileStatus::Kind::ordinary || status->snapshot.identity != locked) {
    return quietly();
  }
  converted_ = status->snapshot;
  datLinks_ = status->links;
  return {};
}

// What a name leads to, or nothing where it names nothing; a look that
// fails for another cause is the job's failure, "open PATH: CAUSE".
std::expected<std::optional<os::FileStatus>, util::Error> JobRoad::lookAt(
    const std::string& path, os::LinkAtName link) const {
  const std::string name = path.empty() ? "." : path;
  auto named = files_.statusAt(name, link);
  if (named) return *named;
  if (named.error().kind == os::FileFault::Kind::gone) return std::nullopt;
  return std::unexpected(
      util::Step{.message = words::kOpenFailure, .operation = words::kOpen, .path = name}.failure(
          named.error().message));
}

// Whether the file opened is at its archive name under another name, in an
// archive folder that is not the source folder. A look that fails answers
// nothing: the file taken for one not archived would have its CSV file,
// which the importer may have read already, written anew, and the next run
// would find the second name again and remove it unconverted.
std::expected<bool, util::Error> JobRoad::isArchivedUnderOtherName() {
  // The DAT name looked at once more: a second name that went between the
  // open and the file's status (deleted, or replaced by a new file) left the
  // file seeming to have one name.
  // One that fails leaves the archive name to answer.
  auto named = files_.statusAt(job_.inputPath, os::LinkAtName::keep);
  // A symbolic link at the DAT name is an archived file put back for
  // converting by a link: it is converted again.
  if (named && named->kind == os::FileStatus::Kind::symbolicLink) return false;
  const bool stillNamed = named && named->kind == os::FileStatus::Kind::ordinary &&
                          named->snapshot.identity == converted_.identity;
  // A file that its DAT name still names, and by one name only, is not
  // archived under another: the archive name is not looked for, which on
  // Wine would read the whole archive folder.
  if (stillNamed && datLinks_ < 2 && named->links < 2) return false;
  auto archived = lookAt(job_.archivePath, os::LinkAtName::keep);
  if (!archived) return std::unexpected(std::move(archived.error()));
  if (!*archived || (*archived)->kind != os::FileStatus::Kind::ordinary ||
      (*archived)->snapshot.identity != converted_.identity) {
    return false;
  }
  // Only the archive folder itself, not a link put in its place.
  if (run_.folders.archive.refusal(files_)) return false;
  // A DAT name that no longer leads to the file leaves it archived all the
  // same: converting it would give the importer its readings twice.
  auto source = lookAt(run_.paths.source, os::LinkAtName::follow);
  if (!source) return std::unexpected(std::move(source.error()));
  auto archive = lookAt(run_.paths.archive, os::LinkAtName::follow);
  if (!archive) return std::unexpected(std::move(archive.error()));
  return *source && *archive && (*source)->snapshot.identity != (*archive)->snapshot.identity;
}

// A file that is already in the archive under a second name went there
// converted, its CSV file on disk before it moved: a power cut that kept
// the archive name but undid the removal of the name it left (at the DAT
// name, or in a run's folder, which the put-back brought back) leaves it
// so. Only that name goes, once the archive name is on disk; converting it
// again would give the importer its readings twice.
Phase JobRoad::leaveArchivedFile(JobHold& hold) {
  auto archived = isArchivedUnderOtherName();
  if (!archived) return fail(std::move(archived.error()));
  if (!*archived) return {};
  enter({.message = words::kSyncFolderFailure,
         .operation = words::kSync,
         .path = run_.paths.archive});
  if (auto synced = files_.syncFolder(run_.paths.archive.empty() ? "." : run_.paths.archive);
      !synced) {
    return fail(synced.error().message);
  }
  enter({.message = words::kMoveFailure, .operation = words::kRemove, .path = job_.inputPath});
  (void)hold[JobHold::kDat].close();  // only read from, and not renamed while open on Windows
  if (auto removed = removeSecondName(files_, job_.inputPath, converted_, run_.handOver);
      !removed) {
    return fail(std::move(removed.error()));
  }
  run_.sourceChanged = true;
  return quietly();
}

Phase JobRoad::openCsv(JobHold& hold) {
  enter(csvOpening());
  if (auto refused = run_.folders.output.refusal(files_)) return fail(*refused);
  // A CSV name that is another name of a file is refused before the open
  // too: on Windows the open would keep that file (a DAT file of the run,
  // say) from being renamed until the refusal.
  if (auto named = files_.statusAt(job_.outputPath, os::LinkAtName::keep);
      named && named->kind == os::FileStatus::Kind::ordinary && named->links > 1) {
    return fail(words::kMoreThanOneName);
  }
  auto csv = openOrdinaryFile(files_, job_.outputPath, os::OpenMode::writing);
  if (!csv) return fail(std::move(csv.error()));
  hold[JobHold::kCsv] = std::move(csv->handle);
  // Another name of the file may be a DAT file of the run, an archived file
  // or any file outside the folders: it is refused before its lock (which
  // would make the job of such a DAT file give way as if another run had it)
  // and before anything is emptied.
  if (csv->status.links > 1) return fail(words::kMoreThanOneName);
  csvIdentity_ = csv->status.snapshot.identity;
  return {};
}

Phase JobRoad::claimLockAndEmptyCsv(JobHold& hold) {
  enter(csvOpening());
  // Claimed before it is emptied, so that a job giving way leaves the bytes
  // of the job that writes the file alone: within the run by its identity,
  // against other runs by a lock that lasts until the DAT file has moved.
  auto claimed = run_.claims.outputs.tryClaim(csvIdentity_, job_.inputPath, job_.outputPath);
  if (!claimed) {
    run::reportSharedOutput(job_.outputPath, claimed.error(), diagnostics_);
    return quietly();
  }
  hold.csvClaim.emplace(std::move(*claimed));
  auto csvLock = files_.duplicate(hold[JobHold::kCsv].get());
  if (!csvLock) return fail(csvLock.error().message);
  hold[JobHold::kCsvLock] = os::OpenHandle(files_, *csvLock);
  if (files_.tryLock(*csvLock) == os::LockState::heldElsewhere) {
    return fail(words::kInUseElsewhere);
  }
  // Until the lock, an importer may have taken the new, empty file away, or
  // put another in its place (rows written to a file that has lost its name
  // would be in no file once the DAT file is archived), and the other names
  // of a file may come and go: the name must lead to this file, and to it
  // alone, once it is locked.
  auto named = files_.statusAt(job_.outputPath, os::LinkAtName::keep);
  // A look that failed for its own cause (no descriptor left) shows nothing.
  if (!named && named.error().kind != os::FileFault::Kind::gone) {
    return fail(named.error().message);
  }
  if (!named || named->snapshot.identity != csvIdentity_) return fail(words::kReplacedWhileOpened);
  if (named->links > 1) return fail(words::kMoreThanOneName);
  // The output folder looked at once more before anything is emptied: a
  // link put in its place before the open must now also be gone again in
  // the instant since the name's check above for another file to be emptied.
  if (auto refused = run_.folders.output.refusal(files_)) return fail(*refused);
  if (Phase left = leaveDatTakenMeanwhile(); !left) return left;
  if (auto emptied = files_.truncate(hold[JobHold::kCsv].get()); !emptied) {
    return fail(emptied.error().message);
  }
  return {};
}

// Another run may have converted and archived the file since this job
// opened it: one without this job's DAT lock (where a lock call fails), or
// without its own, since the lock keeps out only the runs that get it. Its
// CSV file, whole, is left alone: that run held the CSV lock until the file
// was archived, so once this job has the CSV lock the move is to be seen.
Phase JobRoad::leaveDatTakenMeanwhile() {
  auto dat = files_.statusAt(job_.inputPath, os::LinkAtName::keep);
  if (!dat && dat.error().kind != os::FileFault::Kind::gone) return fail(dat.error().message);
  if ((!dat || dat->snapshot.identity != converted_.identity) &&
      takenByOtherRun(files_, job_, converted_.identity)) {
    return quietly();
  }
  return {};
}

Phase JobRoad::convert(JobHold& hold) {
  enter(datReading());
  HandleSource dat(files_, hold[JobHold::kDat], job_.inputPath);
  HandleSink csvFile(files_, hold[JobHold::kCsv], job_.outputPath);
  convert::OutputBuffer csv(csvFile);
  if (auto failure =
          convert::convertStream(dat, job_.inputPath, csv, convert::buildZone(job_.offsetHours),
                                 diagnostics_, os::localNow)) {
    if (failure->side == convert::ConversionFailure::Side::writing) enter(csvWriting());
    return fail(std::move(failure->error));
  }
  enter({.message = words::kCloseInputFailure, .operation = words::kClose, .path = job_.inputPath});
  if (auto closed = hold[JobHold::kDat].close(); !closed) return fail(closed.error().message);
  enter(csvWriting());
  if (auto failure = csv.keptFailure()) return fail(std::move(*failure));
  csvWritten_ = csvFile.written();
  return {};
}

Phase JobRoad::syncAndClose(JobHold& hold) {
  // On disk before the DAT file leaves, the file and its name in the
  // folder: after a power cut an archived DAT file always has its whole CSV
  // file.
  enter({.message = words::kWriteFailure, .operation = words::kSync, .path = job_.outputPath});
  if (auto synced = files_.sync(hold[JobHold::kCsv].get()); !synced) {
    return fail(synced.error().message);
  }
  enter({.message = words::kWriteFailure, .operation = words::kSync, .path = run_.paths.output});
  if (auto synced = files_.syncFolder(run_.paths.output); !synced) {
    return fail(synced.error().message);
  }
  enter(
      {.message = words::kCloseOutputFailure, .operation = words::kClose, .path = job_.outputPath});
  if (auto closed = hold[JobHold::kCsv].close(); !closed) return fail(closed.error().message);
  return {};
}

// A run that overlaps this one and whose lock calls failed may have emptied
// the CSV file since it was written, even while this job holds the CSV lock:
// a lock keeps out only the runs that get one. The DAT file is archived only
// while its CSV file still holds every row written.
Phase JobRoad::keepWrittenCsv() {
  enter(csvWriting());
  auto named = files_.statusAt(job_.outputPath, os::LinkAtName::keep);
  if (!named && named.error().kind != os::FileFault::Kind::gone) {
    return fail(named.error().message);
  }
  if (!named || named->snapshot.identity != csvIdentity_) return fail(words::kReplacedWhileOpened);
  if (named->snapshot.size != csvWritten_) return fail(words::kInUseElsewhere);
  return {};
}

Phase JobRoad::handOverDat() {
  enter({.message = words::kMoveFailure,
         .operation = words::kRename,
         .path = job_.inputPath,
         .target = job_.archivePath});
  if (auto refused = run_.folders.archive.refusal(files_)) return fail(*refused);
  auto moved = handOver(files_, job_.inputPath, job_.archivePath, converted_, run_.handOver);
  if (!moved) return fail(std::move(moved.error()));
  run_.archivedAny = true;
  return {};
}

void JobRoad::report(const util::Error& failure) const {
  diagnostics_.log.logLine({step_.message, failure.text});
  diagnostics_.numErrors.raise();
}

// Everything a job allocates was freed on the way here, so the line has room.
void JobRoad::reportOutOfMemory() const {
  try {
    diagnostics_.log.stepLine(step_, words::kOutOfMemory);
  } catch (const std::bad_alloc&) {
    // Not even the line fits: the total at the end still counts the job.
  }
  diagnostics_.numErrors.raise();
}

}  // namespace

void processFile(const run::ConversionJob& job, const run::Diagnostics& diagnostics,
                 RunShare& run) noexcept {
  JobRoad road(job, diagnostics, run);
  try {
    road.run();
  } catch (const std::bad_alloc&) {
    road.reportOutOfMemory();
  }
}

}  // namespace job
