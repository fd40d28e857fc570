/*
 * Runs conversion jobs against files held in memory and checks what they leave behind: the order
 * of the steps, the error lines and their tally, the CSV bytes and where the DAT file ended up. A
 * test sets up a JobRun, injects a failure, a lock state or a file identity into its fake files,
 * calls process() and reads the journal and the captured diagnostics. Claims on files can outlive
 * a single job, so one test passes the same claims through two jobs in turn.
 */
#include "convert/file_shell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "captured_diagnostics.h"
#include "fake_job_files.h"

namespace {

using State = os::FileLock::State;
using Journal = std::vector<std::string>;

const run::ConversionJob job{"in/R1.DAT", "out/R1.csv", "arc/R1.DAT", -5};
const std::string dat = "RD|1|0042|ELEC|A|03-15-2024 07:08:09|KWH|01|K12-345|R|1|152.75\r\n";
// What the record above must become: a header and one row, both ended by CRLF. The job's offset of
// -5 labels the time and does not shift it, so 03-15-2024 07:08:09 becomes
// 2024-03-15T07:08:09-05:00.
const std::string csv =
    "metername,serialnumber,deviceid,datetime,multiplier,sumforwardactive,sumreverseactive,"
    "sumforwardreactive,sumreversereactive,meterstate\r\n"
    ",K12-345,,2024-03-15T07:08:09-05:00,1.0,152.75,0,0,0,\r\n";

struct JobRun {
  fakes::FakeJobFiles files;
  fakes::CapturedDiagnostics seen;
  // The callback answers whether the CSV file of an ended job is still there. With false, a claim
  // that has ended does not block a later job.
  convert::RunClaims claims{[](const std::string&, const os::FileIdentity&) { return false; }};

  // Seeds the DAT file alone, so the CSV path has an entry only once the job has opened its output
  // or a test has put one there.
  JobRun() { files.files[job.inputPath] = dat; }
  void process() { convert::processFile(job, seen.diagnostics, claims, files); }
  bool moved() const { return files.files.contains(job.archivePath); }
};

TEST(ProcessFile, ConvertsSyncsClosesMovesAndThenUnlocks) {
  JobRun run;
  run.process();
  // Sync and close must come before the move, or a DAT file could be archived while its rows are
  // not yet safely written. The unlock entries come from the fakes' destructors, so they also show
  // that the output object dies before the input lock. A single "write" means that header and row
  // went out in one call.
  EXPECT_EQ(run.files.journal, (Journal{"open lock", "lock", "open locked input", "open output",
                                        "lock output", "truncate", "write", "close input", "sync",
                                        "close output", "move", "unlock output", "unlock"}));
  EXPECT_EQ(run.files.files.at(job.outputPath), csv);
  EXPECT_TRUE(run.moved());
  // Moved only as the file it was when its conversion began.
  EXPECT_EQ(run.files.movedAsConverted, (os::FileSnapshot{{1, 1}, 70, 123}));
  EXPECT_EQ(run.seen.errors.all, "");
  EXPECT_EQ(run.seen.tally.read(), 0u);
}

// The fake journals a step before failing it, so the failing step is the last one before the
// unlocks. An unlock is journaled just for a lock that was taken: a failed "lock output" leaves no
// "unlock output", a failed "truncate" does.
TEST(ProcessFile, EachFailingStepIsOneLineAndTheDatFileStays) {
  struct Case {
    std::string step;
    std::string line;
    Journal journal;
    // Held unless a case says otherwise; "open input" is reached when the lock is not supported,
    // so that case has to set it.
    State lock = State::held;
  };
  // The shared beginnings of the expected journals: this one ends with the DAT file open, the next
  // with the rows written.
  const Journal opened = {"open lock", "lock", "open locked input"};
  const Journal created = {"open lock", "lock", "open locked input", "open output", "lock output",
                           "truncate",  "write"};
  // Takes the steps by value, so the shared beginnings stay as they are. For example, opened with
  // "unlock" added gives "open lock", "lock", "open locked input", "unlock".
  auto after = [](Journal steps, std::initializer_list<std::string> more) {
    steps.insert(steps.end(), more);
    return steps;
  };
  const Case cases[] = {
      {"open lock", "error trying to open input file: E", {"open lock"}},
      {"open locked input", "error trying to open input file: E", after(opened, {"unlock"})},
      // Where nothing can be locked, the file is opened by its path alone.
      {"open input",
       "error trying to open input file: E",
       {"open lock", "lock", "open input"},
       State::notSupported},
      {"open output", "error trying to create output file: E",
       after(opened, {"open output", "unlock"})},
      {"lock output", "error trying to create output file: E",
       after(opened, {"open output", "lock output", "unlock"})},
      {"truncate", "error trying to create output file: E",
       after(opened, {"open output", "lock output", "truncate", "unlock output", "unlock"})},
      {"close input", "error closing input file: E",
       after(created, {"close input", "unlock output", "unlock"})},
      {"sync", "error writing output file: E",
       after(created, {"close input", "sync", "unlock output", "unlock"})},
      {"close output", "error closing output file: E",
       after(created, {"close input", "sync", "close output", "unlock output", "unlock"})},
      {"move", "error moving input file to archive directory: E",
       after(created, {"close input", "sync", "close output", "move", "unlock output", "unlock"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    JobRun run;
    run.files.lockState = c.lock;
    run.files.failAt(c.step, "E");
    run.process();
    // Comparing the whole list also catches a second line caused by the clean-up after the
    // failure.
    EXPECT_EQ(run.seen.logTexts(), std::vector<std::string>{c.line});
    EXPECT_EQ(run.seen.tally.read(), 1u);
    EXPECT_EQ(run.files.journal, c.journal);
    EXPECT_FALSE(run.moved());
    EXPECT_TRUE(run.files.files.contains(job.inputPath));
  }
}

TEST(ProcessFile, AFileOfAnotherRunIsLeftWithoutAWord) {
  JobRun heldElsewhere;
  heldElsewhere.files.lockState = State::heldElsewhere;
  heldElsewhere.process();
  // No "unlock" follows, because the fake notes one only when tryLock() answered held.
  EXPECT_EQ(heldElsewhere.files.journal, (Journal{"open lock", "lock"}));
  EXPECT_EQ(heldElsewhere.seen.errors.all, "");
  EXPECT_EQ(heldElsewhere.seen.tally.read(), 0u);
  // Moved away or replaced between the lock's open and the lock.
  JobRun moved;
  // Makes openForReading() return a null pointer instead of an error. The job has to tell the two
  // apart: null ends it silently, an error gets a line.
  moved.files.lockedInputMoved = true;
  moved.process();
  EXPECT_EQ(moved.files.journal, (Journal{"open lock", "lock", "open locked input", "unlock"}));
  EXPECT_EQ(moved.seen.errors.all, "");
  EXPECT_EQ(moved.seen.tally.read(), 0u);
  // Where nothing can be locked, the file is opened by its path alone and
  // converted all the same.
  JobRun unlocked;
  unlocked.files.lockState = State::notSupported;
  unlocked.process();
  // The DAT file had no lock to give back, so the journal ends with the output's unlock alone.
  EXPECT_EQ(unlocked.files.journal,
            (Journal{"open lock", "lock", "open input", "open output", "lock output", "truncate",
                     "write", "close input", "sync", "close output", "move", "unlock output"}));
  EXPECT_TRUE(unlocked.moved());
  EXPECT_EQ(unlocked.seen.tally.read(), 0u);
}

TEST(ProcessFile, AnOutputFileAnotherJobClaimedIsLeftUntouched) {
  JobRun run;
  // Claims go by identity, not by path: this is the identity claimed below for the other job, and
  // that match is what makes the job refuse.
  run.files.outputIdentity = os::FileIdentity{7, 42};
  run.files.files[job.outputPath] = "rows of the other job";
  // The claim has to stay in a variable while process() runs. Once ended it would no longer block
  // the job, since the callback in JobRun answers false.
  auto claim = run.claims.outputs.tryClaim({7, 42}, "in/r1.dat");
  ASSERT_TRUE(claim);
  run.process();
  EXPECT_EQ(run.seen.logTexts(),
            std::vector<std::string>{"error trying to create output file: open out/R1.csv: "
                                     "also the output file of in/r1.dat in this run"});
  EXPECT_EQ(run.seen.tally.read(), 1u);
  // truncate() in the fake empties these bytes, so finding them whole shows that the job refused
  // before that step.
  EXPECT_EQ(run.files.files.at(job.outputPath), "rows of the other job");
  EXPECT_FALSE(run.moved());
}

// A DAT file held by another run is passed over in silence, but a held CSV file is an error with a
// line and a count, as this job's rows then have nowhere to go.
TEST(ProcessFile, AnOutputFileAnotherRunHoldsIsLeftUntouched) {
  JobRun run;
  run.files.outputLockState = State::heldElsewhere;
  run.files.files[job.outputPath] = "rows of the other run";
  run.process();
  EXPECT_EQ(run.seen.logTexts(),
            std::vector<std::string>{"error trying to create output file: "
                                     "open out/R1.csv: in use by another run"});
  EXPECT_EQ(run.seen.tally.read(), 1u);
  EXPECT_EQ(run.files.files.at(job.outputPath), "rows of the other run");
  EXPECT_FALSE(run.moved());
}

// A claim lasts as long as its job: a later CSV file that the system gives
// the identity of one deleted meanwhile is not taken for it.
// The CSV file of an ended job stands in the way of a later job of the run
// only while it is still there under its name: a file that the system gave
// its identity after a deletion (an importer deletes CSV files as their DAT
// files are archived) is a new file.
bool earlierCsvFileStillThere = false;
// True for the first job's path alone. The claims must therefore ask with the path under which the
// file was claimed, out/R1.csv; asked with the later job's out/r1.csv, this would answer false and
// the refusal expected below would not come.
bool stillThere(const std::string& path, const os::FileIdentity&) {
  return earlierCsvFileStillThere && path == job.outputPath;
}

// Both jobs share one RunClaims but have separate fake files, so the claims are all that links
// them. Their CSV files report the same identity, {7, 42}, and the callback's answer decides
// whether the second job takes it for the first one's file or for a new one.
TEST(ProcessFile, TheCsvFileOfAnEndedJobIsKeptOnlyWhileItIsThere) {
  const run::ConversionJob later{"in/r1.dat", "out/r1.csv", "arc/r1.dat", -5};
  for (bool stillThereNow : {true, false}) {
    SCOPED_TRACE(stillThereNow ? "still there" : "deleted");
    earlierCsvFileStillThere = stillThereNow;
    convert::RunClaims claims(stillThere);
    JobRun first;
    first.files.outputIdentity = os::FileIdentity{7, 42};
    // Called directly because process() would use the JobRun's own claims instead of the shared
    // ones.
    convert::processFile(job, first.seen.diagnostics, claims, first.files);
    ASSERT_TRUE(first.moved());
    JobRun second;
    second.files.files[later.inputPath] = dat;
    second.files.outputIdentity = os::FileIdentity{7, 42};
    convert::processFile(later, second.seen.diagnostics, claims, second.files);
    if (stillThereNow) {
      EXPECT_EQ(second.seen.logTexts(),
                std::vector<std::string>{"error trying to create output file: open out/r1.csv: "
                                         "also the output file of in/R1.DAT in this run"});
      EXPECT_FALSE(second.files.files.contains(later.archivePath));
    } else {
      EXPECT_EQ(second.seen.errors.all, "");
      EXPECT_TRUE(second.files.files.contains(later.archivePath));
    }
    // Both DAT files have the fake's default identity {1, 1}, so the second job could start only
    // because the first one's claim had ended; this claim shows that the second one's has ended
    // too.
    EXPECT_TRUE(claims.inputs.tryClaim({1, 1}, "x")) << "the DAT files' turns ended";
  }
}

// Without a snapshot the move has nothing to compare the DAT file with, so the job treats the file
// as changed and keeps it out of the archive.
TEST(ProcessFile, AFileWithoutASnapshotIsNotMoved) {
  JobRun run;
  run.files.inputSnapshot.reset();
  run.process();
  EXPECT_EQ(run.seen.logTexts(),
            std::vector<std::string>{"error moving input file to archive directory: rename "
                                     "in/R1.DAT arc/R1.DAT: changed while it was converted"});
  EXPECT_EQ(run.files.files.at(job.outputPath), csv) << "the CSV file stays as written";
  EXPECT_FALSE(run.moved());
}

// Memory refused at any step ends the job alone, with the line of that step;
// nothing is thrown out of the job.
TEST(ProcessFile, MemoryRefusedIsOneLineOfItsStep) {
  // The fake throws std::bad_alloc, which says nothing about the file, so the job itself supplies
  // the operation and the paths that the "E" lines above lack. A refusal at "truncate" is reported
  // as "open", since emptying the file is part of creating the output.
  const struct {
    const char* step;
    const char* line;
  } cases[] = {
      {"open lock", "error trying to open input file: open in/R1.DAT: out of memory"},
      {"open locked input", "error trying to open input file: open in/R1.DAT: out of memory"},
      {"open output", "error trying to create output file: open out/R1.csv: out of memory"},
      {"truncate", "error trying to create output file: open out/R1.csv: out of memory"},
      {"close input", "error closing input file: close in/R1.DAT: out of memory"},
      {"sync", "error writing output file: write out/R1.csv: out of memory"},
      {"close output", "error closing output file: close out/R1.csv: out of memory"},
      {"move",
       "error moving input file to archive directory: rename in/R1.DAT arc/R1.DAT: "
       "out of memory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    JobRun run;
    run.files.refuseMemoryAt = c.step;
    run.process();
    EXPECT_EQ(run.seen.logTexts(), std::vector<std::string>{c.line});
    EXPECT_EQ(run.seen.tally.read(), 1u);
    EXPECT_FALSE(run.moved());
    EXPECT_TRUE(run.claims.inputs.tryClaim({1, 1}, "x")) << "the claims end with the job";
  }
}

}  // namespace
