#include "job/job_road.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "captured_diagnostics.h"
#include "job/hand_over.h"
#include "job/run_end.h"
#include "simulated_file_system.h"

namespace {

using Journal = std::vector<std::string>;

const run::ConversionJob job{"in/R1.DAT", "out/R1.csv", "arc/R1.DAT", -5, {}};
const std::string dat = "RD|1|0042|ELEC|A|03-15-2024 07:08:09|KWH|01|K12-345|R|1|152.75\r\n";
const std::string csv =
    "metername,serialnumber,deviceid,datetime,multiplier,sumforwardactive,sumreverseactive,"
    "sumforwardreactive,sumreversereactive,meterstate\r\n"
    ",K12-345,,2024-03-15T07:08:09-05:00,1.0,152.75,0,0,0,\r\n";
const os::FileFault kFault{os::FileFault::Kind::other, "E"};

// The run's folder, in the source folder.
const std::string kRunFolder = "in/a-1.archiving";

struct JobRun {
  sim::SimulatedFileSystem files{{"in", "out", "arc", "outside"}};
  fakes::CapturedDiagnostics seen;
  job::RunShare share{
      files,
      job::RunClaims(files, run::threadPerJob()),
      {"in", "out", "arc"},
      job::HandOverFolder(files, "in", "a-1", run::threadPerJob(), os::PathStyle::posix)};
  sim::SimulatedFileSystem::NodeId datFile;

  JobRun() : datFile(files.createFile(job.inputPath, dat)) {}
  void process() {
    files.journal.clear();
    job::processFile(job, seen.diagnostics, share);
  }
  // A later run, in a new process, puts back what this one left.
  void putBackLeftovers(fakes::CapturedDiagnostics& next) {
    files.revive();
    (void)job::putBackLeftovers(files, "in", "arc", next.diagnostics, os::PathStyle::posix);
  }
  bool archived() const { return files.nodeAt(job.archivePath) == datFile; }
  bool datFileStays() const { return files.nodeAt(job.inputPath) == datFile; }
  std::string content(const std::string& path) const {
    return files.node(*files.nodeAt(path)).content;
  }
};

TEST(ProcessFile, ConvertsSyncsClosesHandsOverAndThenUnlocks) {
  JobRun run;
  run.process();
  EXPECT_EQ(run.files.journal, (Journal{
                                   "open in/R1.DAT lock",
                                   "status in/R1.DAT lock",
                                   "tryLock in/R1.DAT lock",
                                   "open in/R1.DAT reading",
                                   "status in/R1.DAT reading",
                                   "statusAt in/R1.DAT",
                                   // Still its file, of one name: not looked for in the archive.
                                   "statusAt out/R1.csv",
                                   "open out/R1.csv writing",
                                   "status out/R1.csv writing",
                                   "duplicate out/R1.csv writing",
                                   "tryLock out/R1.csv writing duplicate",
                                   "statusAt out/R1.csv",
                                   // Not archived meanwhile by a run without the DAT lock.
                                   "statusAt in/R1.DAT",
                                   "truncate out/R1.csv writing",
                                   "read in/R1.DAT reading",
                                   "read in/R1.DAT reading",
                                   "write out/R1.csv writing",
                                   "close in/R1.DAT reading",
                                   // The file and its name on disk before the DAT file moves.
                                   "sync out/R1.csv writing",
                                   "syncFolder out",
                                   "close out/R1.csv writing",
                                   // Still every row written: a run whose lock calls failed
                                   // may have emptied it despite the lock.
                                   "statusAt out/R1.csv",
                                   // The hand-over: nothing of the file's at the archive name,
                                   // the run's folder made, the file into it under its own
                                   // name, the check there, the archive.
                                   "statusAt arc/R1.DAT",
                                   "makeFolder in/a-1.archiving",
                                   "renameNoReplace in/R1.DAT",
                                   "statusAt in/a-1.archiving/R1.DAT",
                                   "rename in/a-1.archiving/R1.DAT",
                                   // The locks last until the file is archived.
                                   "close out/R1.csv writing duplicate",
                                   "close in/R1.DAT lock",
                               }));
  EXPECT_EQ(run.content(job.outputPath), csv);
  EXPECT_TRUE(run.archived());
  EXPECT_EQ(run.seen.errors.all, "");
  EXPECT_EQ(run.seen.tally.read(), 0u);
  EXPECT_EQ(run.files.mostHandles, job::kHandlesPerJob) << "the limit of jobs counts them";
}

TEST(ProcessFile, EachFailingStepIsOneLineAndTheDatFileStays) {
  const struct {
    const char* step;
    const char* line;
  } cases[] = {
      {"open in/R1.DAT lock", "error trying to open input file: open in/R1.DAT: E"},
      {"open in/R1.DAT reading", "error trying to open input file: open in/R1.DAT: E"},
      {"status in/R1.DAT lock", "error trying to open input file: open in/R1.DAT: E"},
      {"open out/R1.csv writing", "error trying to create output file: open out/R1.csv: E"},
      {"duplicate out/R1.csv writing", "error trying to create output file: open out/R1.csv: E"},
      {"truncate out/R1.csv writing", "error trying to create output file: open out/R1.csv: E"},
      {"read in/R1.DAT reading", "error reading input file: read in/R1.DAT: E"},
      {"write out/R1.csv writing", "error writing output file: write out/R1.csv: E"},
      {"close in/R1.DAT reading", "error closing input file: close in/R1.DAT: E"},
      {"sync out/R1.csv writing", "error writing output file: sync out/R1.csv: E"},
      {"syncFolder out", "error writing output file: sync out: E"},
      {"close out/R1.csv writing", "error closing output file: close out/R1.csv: E"},
      {"makeFolder in/a-1.archiving",
       "error moving input file to archive directory: rename in/R1.DAT arc/R1.DAT: E"},
      {"renameNoReplace in/R1.DAT",
       "error moving input file to archive directory: rename in/R1.DAT arc/R1.DAT: E"},
      // The file goes back to its name when the archive refuses it.
      {"rename in/a-1.archiving/R1.DAT",
       "error moving input file to archive directory: rename in/R1.DAT arc/R1.DAT: E"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    JobRun run;
    run.files.failNext(c.step, kFault);
    run.process();
    EXPECT_EQ(run.seen.logTexts(), std::vector<std::string>{c.line});
    EXPECT_EQ(run.seen.tally.read(), 1u);
    EXPECT_TRUE(run.datFileStays());
    EXPECT_EQ(run.files.namesIn("arc"), std::vector<std::string>{});
  }
}

// A look at a file or a name that fails (the process has no descriptor left,
// say) is its own cause, never taken for another program's doing; the DAT
// file stays, and one in the run's folder goes back.
TEST(ProcessFile, AFailingStatusIsItsOwnCause) {
  const os::FileFault noDescriptor{os::FileFault::Kind::other, "Too many open files"};
  const struct {
    const char* step;
    int occurrence;  // of the step in the job's road, from 1
    const char* line;
  } cases[] = {
      {"status in/R1.DAT reading", 1,
       "error trying to open input file: open in/R1.DAT: Too many open files"},
      {"statusAt out/R1.csv", 2,
       "error trying to create output file: open out/R1.csv: Too many open files"},
      {"statusAt in/a-1.archiving/R1.DAT", 1,
       "error moving input file to archive directory: rename in/R1.DAT arc/R1.DAT: "
       "Too many open files"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    JobRun run;
    int seen = 0;
    run.files.beforeCall = [&](const std::string& operation, const std::string& path) {
      if (operation + " " + path == c.step && ++seen == c.occurrence) {
        run.files.failNext(c.step, noDescriptor);
      }
    };
    run.process();
    EXPECT_EQ(run.seen.logTexts(), std::vector<std::string>{c.line});
    EXPECT_EQ(run.seen.tally.read(), 1u);
    EXPECT_TRUE(run.datFileStays());
  }
}

// Memory refused at any step ends the job alone, with the line of that step;
// nothing is thrown out of the job, and its claims end with it.
TEST(ProcessFile, MemoryRefusedIsOneLineOfItsStep) {
  const struct {
    const char* step;
    const char* line;
  } cases[] = {
      {"open in/R1.DAT lock", "error trying to open input file: open in/R1.DAT: out of memory"},
      {"open in/R1.DAT reading", "error trying to open input file: open in/R1.DAT: out of memory"},
      {"open out/R1.csv writing",
       "error trying to create output file: open out/R1.csv: out of memory"},
      {"truncate out/R1.csv writing",
       "error trying to create output file: open out/R1.csv: out of memory"},
      {"read in/R1.DAT reading", "error reading input file: read in/R1.DAT: out of memory"},
      {"close in/R1.DAT reading", "error closing input file: close in/R1.DAT: out of memory"},
      {"sync out/R1.csv writing", "error writing output file: sync out/R1.csv: out of memory"},
      {"syncFolder out", "error writing output file: sync out: out of memory"},
      {"close out/R1.csv writing", "error closing output file: close out/R1.csv: out of memory"},
      {"renameNoReplace in/R1.DAT",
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
    EXPECT_TRUE(run.datFileStays());
    EXPECT_TRUE(run.share.claims.inputs.tryClaim({1, run.datFile + 1}, "x", job.inputPath));
  }
}

// The steps of a DAT name that is a second name of its archived file: the
// archive folder's sync, then the name's removal (which names no archive
// path), each with its own line.
TEST(ProcessFile, MemoryRefusedAtASecondNameIsOneLineOfItsStep) {
  const struct {
    const char* step;
    const char* line;
  } cases[] = {
      {"syncFolder arc", "error syncing directory: sync arc: out of memory"},
      {"renameNoReplace in/R1.DAT",
       "error moving input file to archive directory: remove in/R1.DAT: out of memory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    JobRun run;
    ASSERT_TRUE(run.files.addName(job.inputPath, job.archivePath));
    run.files.refuseMemoryAt = c.step;
    run.process();
    EXPECT_EQ(run.seen.logTexts(), std::vector<std::string>{c.line});
    EXPECT_EQ(run.seen.tally.read(), 1u);
    EXPECT_TRUE(run.datFileStays());
    EXPECT_FALSE(run.files.nodeAt(job.outputPath)) << "nothing converted";
  }
}

// Whether the DAT file is already archived under a second name is answered
// by looks at its names. One that fails at the archive name or at a folder
// stops the job with its own line before the CSV file is touched: the file
// taken for one not archived would have its CSV file, which the importer may
// have read already, written anew, and the next run would find the second
// name and remove it unconverted. One that fails at the DAT name leaves the
// archive name to answer.
TEST(ProcessFile, AFailedLookForAnArchivedNameStopsBeforeTheCsvFile) {
  const os::FileFault noDescriptor{os::FileFault::Kind::other, "Too many open files"};
  const struct {
    bool secondName;  // the DAT name is a second name of the file at the archive name
    const char* step;
    const char* line;  // none where the file is converted and archived
  } cases[] = {
      {true, "statusAt arc/R1.DAT",
       "error trying to open input file: open arc/R1.DAT: Too many open files"},
      {true, "statusAt in", "error trying to open input file: open in: Too many open files"},
      {true, "statusAt arc", "error trying to open input file: open arc: Too many open files"},
      {false, "statusAt in/R1.DAT", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    JobRun run;
    if (c.secondName) {
      ASSERT_TRUE(run.files.addName(job.inputPath, job.archivePath));
    }
    bool failed = false;
    run.files.beforeCall = [&](const std::string& operation, const std::string& path) {
      if (!failed && operation + " " + path == c.step) {
        failed = true;
        run.files.failNext(c.step, noDescriptor);
      }
    };
    run.process();
    EXPECT_TRUE(failed) << "the look was reached";
    if (c.line == nullptr) {
      EXPECT_EQ(run.seen.errors.all, "");
      EXPECT_TRUE(run.archived());
      EXPECT_EQ(run.content(job.outputPath), csv);
      continue;
    }
    EXPECT_EQ(run.seen.logTexts(), std::vector<std::string>{c.line});
    EXPECT_EQ(run.seen.tally.read(), 1u);
    EXPECT_TRUE(run.datFileStays());
    EXPECT_FALSE(run.files.nodeAt(job.outputPath)) << "nothing converted";
  }
}

TEST(ProcessFile, AFileOfAnotherRunIsLeftWithoutAWord) {
  JobRun heldElsewhere;
  heldElsewhere.files.holdLockElsewhere(heldElsewhere.datFile);
  heldElsewhere.process();
  EXPECT_EQ(heldElsewhere.seen.errors.all, "");
  EXPECT_TRUE(heldElsewhere.datFileStays());
  EXPECT_FALSE(heldElsewhere.files.nodeAt(job.outputPath)) << "no CSV file made";
  // Archived by another run between the lock's open and the lock.
  JobRun moved;
  moved.files.beforeCall = [&](const std::string& operation, const std::string& path) {
    if (operation == "tryLock" && path == "in/R1.DAT lock") {
      moved.files.moveName(job.inputPath, job.archivePath);
    }
  };
  moved.process();
  EXPECT_EQ(moved.seen.errors.all, "");
  EXPECT_FALSE(moved.files.nodeAt(job.outputPath));
  // Taken away by someone else at that moment: its line, as at any open.
  JobRun takenAway;
  takenAway.files.beforeCall = [&](const std::string& operation, const std::string& path) {
    if (operation == "tryLock" && path == "in/R1.DAT lock") {
      takenAway.files.moveName(job.inputPath, "outside/R1.DAT");
    }
  };
  takenAway.process();
  EXPECT_EQ(takenAway.seen.logTexts(),
            std::vector<std::string>{
                "error trying to open input file: open in/R1.DAT: No such file or directory"});
  EXPECT_FALSE(takenAway.files.nodeAt(job.outputPath));
  // Where nothing can be locked, the file is converted all the same.
  JobRun unlocked;
  unlocked.files.locksSupported = false;
  unlocked.process();
  EXPECT_EQ(unlocked.seen.errors.all, "");
  EXPECT_TRUE(unlocked.archived());
}

// The turn on the DAT file passes on only after its lock has ended.
TEST(ProcessFile, TheTurnOnTheDatFileOutlastsItsLock) {
  JobRun run;
  const os::FileIdentity datIdentity{1, run.datFile + 1};
  bool turnHeldAtUnlock = false;
  run.files.beforeCall = [&](const std::string& operation, const std::string& path) {
    if (operation == "close" && path == "in/R1.DAT lock") {
      turnHeldAtUnlock = !run.share.claims.inputs.tryClaim(datIdentity, "x", job.inputPath);
    }
  };
  run.process();
  EXPECT_TRUE(turnHeldAtUnlock);
  EXPECT_TRUE(run.share.claims.inputs.tryClaim(datIdentity, "x", job.inputPath));
}

TEST(ProcessFile, ACsvFileOfAnotherJobOrRunIsLeftUntouched) {
  JobRun claimed;
  const auto other = claimed.files.createFile(job.outputPath, "rows of the other job");
  auto claim = claimed.share.claims.outputs.tryClaim({1, other + 1}, "in/r1.dat", job.outputPath);
  ASSERT_TRUE(claim);
  claimed.process();
  EXPECT_EQ(claimed.seen.logTexts(),
            std::vector<std::string>{"error trying to create output file: open out/R1.csv: "
                                     "also the output file of in/r1.dat in this run"});
  EXPECT_EQ(claimed.content(job.outputPath), "rows of the other job");
  EXPECT_TRUE(claimed.datFileStays());

  JobRun locked;
  locked.files.holdLockElsewhere(locked.files.createFile(job.outputPath, "rows of the other run"));
  locked.process();
  EXPECT_EQ(locked.seen.logTexts(),
            std::vector<std::string>{"error trying to create output file: "
                                     "open out/R1.csv: in use by another run"});
  EXPECT_EQ(locked.content(job.outputPath), "rows of the other run");
  EXPECT_TRUE(locked.datFileStays());
}

// Where the lock calls fail, a run that overlaps this one reaches the same
// files without either lock: this job leaves alone the CSV file of a DAT
// file that the other run archived, and archives nothing whose CSV file the
// other run emptied once this job had written it, even where this job's own
// locks went through (the other run's calls failed, so it went on without).
TEST(ProcessFile, NoJobArchivesAFileWhoseCsvFileARunWithoutLocksEmptied) {
  struct Case {
    const char* name;
    bool thisJobLocks;
    const char* otherRunActsBefore;
    bool csvFileOfTheOtherRun;
    std::vector<std::string> lines;
    const char* csvAfter;
    bool archived;
  };
  const char* const inUse = "error writing output file: write out/R1.csv: in use by another run";
  const Case cases[] = {
      {"the other run archived the file before the CSV file is emptied",
       false,
       "tryLock out/R1.csv writing duplicate",
       true,
       {},
       "rows of the other run",
       true},
      {"the other run emptied the CSV file once it was written",
       false,
       "close out/R1.csv writing",
       false,
       {inUse},
       "",
       false},
      {"this job has both locks; the other run emptied the CSV file before its sync",
       true,
       "sync out/R1.csv writing",
       false,
       {inUse},
       "",
       false},
      {"this job has both locks; the other run emptied the CSV file once it was written",
       true,
       "close out/R1.csv writing",
       false,
       {inUse},
       "",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JobRun run;
    run.files.locksSupported = c.thisJobLocks;
    if (c.csvFileOfTheOtherRun) run.files.createFile(job.outputPath, "rows of the other run");
    run.files.beforeCall = [&](const std::string& operation, const std::string& path) {
      if (operation + " " + path != c.otherRunActsBefore) return;
      run.files.beforeCall = nullptr;
      if (c.csvFileOfTheOtherRun) {
        run.files.moveName(job.inputPath, job.archivePath);
        return;
      }
      auto other = run.files.open(job.outputPath, os::OpenMode::writing, os::Waiting::never);
      ASSERT_TRUE(other);
      ASSERT_TRUE(run.files.truncate(*other));
      ASSERT_TRUE(run.files.close(*other));
    };
    run.process();
    EXPECT_EQ(run.seen.logTexts(), c.lines);
    EXPECT_EQ(run.content(job.outputPath), c.csvAfter);
    EXPECT_EQ(run.archived(), c.archived);
    EXPECT_EQ(run.datFileStays(), !c.archived);
  }
}

// The CSV file of an ended job stands in the way of a later job of the run
// only while it is still there under its name: a file that the system gave
// its identity after a deletion is a new file.
TEST(ProcessFile, TheCsvFileOfAnEndedJobIsKeptOnlyWhileItIsThere) {
  const run::ConversionJob later{"in/r1.dat", "out/R1.csv", "arc/r1.dat", -5, {}};
  for (bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "deleted" : "still there");
    JobRun run;
    run.files.createFile(later.inputPath, dat);
    run.process();
    ASSERT_TRUE(run.archived());
    if (deleted) run.files.removeName(job.outputPath);
    job::processFile(later, run.seen.diagnostics, run.share);
    if (deleted) {
      EXPECT_EQ(run.seen.errors.all, "");
      EXPECT_TRUE(run.files.nodeAt(later.archivePath));
    } else {
      EXPECT_EQ(run.seen.logTexts(),
                std::vector<std::string>{"error trying to create output file: open out/R1.csv: "
                                         "also the output file of in/R1.DAT in this run"});
      EXPECT_FALSE(run.files.nodeAt(later.archivePath));
    }
  }
}

TEST(ProcessFile, WhatIsNoOrdinaryFileOrHasMoreNamesIsRefused) {
  const struct {
    const char* what;
    void (*make)(sim::SimulatedFileSystem& files);
    const char* line;
  } cases[] = {
      {"a link at the CSV name",
       [](sim::SimulatedFileSystem& files) { files.createLink("out/R1.csv", "outside/x"); },
       "error trying to create output file: open out/R1.csv: is a symbolic link"},
      {"a second name of another file at the CSV name",
       [](sim::SimulatedFileSystem& files) {
         files.createFile("in/B.dat", "B");
         files.addName("in/B.dat", "out/R1.csv");
       },
       "error trying to create output file: open out/R1.csv: has more than one name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    JobRun run;
    c.make(run.files);
    run.process();
    EXPECT_EQ(run.seen.logTexts(), std::vector<std::string>{c.line});
    EXPECT_TRUE(run.datFileStays());
    if (auto other = run.files.nodeAt("in/B.dat")) {
      EXPECT_EQ(run.files.node(*other).content, "B");
    }
  }
}

// A file that took the DAT name during the conversion goes back, to a free
// name when the DAT name is taken again during the hand-over.
TEST(ProcessFile, AFileThatIsNotTheOneConvertedIsPutBack) {
  JobRun run;
  bool once = false;
  run.files.beforeCall = [&](const std::string& operation, const std::string& path) {
    if (operation == "renameNoReplace" && path == "in/R1.DAT" && !once) {
      once = true;
      run.files.createFile("in/R1.DAT", "second");
    }
    if (operation == "renameNoReplace" && path == "in/a-1.archiving/R1.DAT") {
      run.files.createFile("in/R1.DAT", "third");
    }
  };
  run.process();
  EXPECT_EQ(run.seen.logTexts(),
            std::vector<std::string>{"error moving input file to archive directory: rename "
                                     "in/R1.DAT arc/R1.DAT: changed while it was converted; put "
                                     "back as in/R1~1.DAT"});
  EXPECT_EQ(run.content("in/R1.DAT"), "third");
  EXPECT_EQ(run.content("in/R1~1.DAT"), "second");
  EXPECT_EQ(run.files.namesIn("arc"), std::vector<std::string>{});
}

// Every job's name in the run's folder is its own, however long the DAT
// name, also where no rename refuses to replace (two names that share their
// first 230 bytes); a killed run's file comes back under its full DAT name,
// so its conversion by the next run rewrites its own CSV file.
TEST(ProcessFile, TheLongestNamesAreHandedOverEachUnderItsOwnName) {
  const std::string stem(230, 'P');
  const std::vector<std::string> names = {stem + "a", stem + "b", std::string(251, 'n')};
  for (bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed in the hand-over" : "whole");
    JobRun run;
    run.files.noReplaceSupported = false;
    std::vector<sim::SimulatedFileSystem::NodeId> datFiles;
    for (const std::string& name : names)
      datFiles.push_back(run.files.createFile("in/" + name + ".dat", dat));
    int renames = 0;
    run.files.beforeCall = [&](const std::string& operation, const std::string& path) {
      if (killed && operation == "rename" && path.starts_with(kRunFolder) && ++renames == 2) {
        run.files.kill();
      }
    };
    for (const std::string& name : names) {
      job::processFile(
          {"in/" + name + ".dat", "out/" + name + ".csv", "arc/" + name + ".dat", -5, {}},
          run.seen.diagnostics, run.share);
    }
    if (!killed) {
      EXPECT_EQ(run.seen.errors.all, "");
      for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(run.files.nodeAt("arc/" + names[i] + ".dat"), datFiles[i]) << names[i];
      }
      continue;
    }
    // What a killed run wrote is not seen; the next run puts the file back.
    fakes::CapturedDiagnostics next;
    run.putBackLeftovers(next);
    EXPECT_EQ(next.errors.all, "");
    EXPECT_EQ(run.files.nodeAt("arc/" + names[0] + ".dat"), datFiles[0]);
    EXPECT_EQ(run.files.nodeAt("in/" + names[1] + ".dat"), datFiles[1]);
    EXPECT_EQ(run.files.nodeAt("in/" + names[2] + ".dat"), datFiles[2]);
    EXPECT_EQ(run.files.foldersIn("in"), std::vector<std::string>{}) << "the folder is gone";
  }
}

// The waiting file already has the name it would go to, and the next run
// only removes the waiting name: a put-back by a second name and the removal
// of the first, killed in between, leaves the DAT name and the waiting name
// on one file (converted once); a power cut after a move into the archive
// may bring back the file's name in the run's folder, and the folder with it
// (the file is archived, its CSV file perhaps imported: nothing is converted).
TEST(PutBackLeftovers, AFileThatAlreadyHasItsDatOrArchiveNameOnlyLosesTheWaitingName) {
  const struct {
    std::string otherName;
    std::vector<std::string> inSource;  // the names left in the source folder
  } cases[] = {
      {"in/R1.DAT", {"R1.DAT"}},
      {"arc/R1.DAT", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.otherName);
    JobRun run;
    run.files.removeName(job.inputPath);
    ASSERT_TRUE(run.files.makeFolder(kRunFolder));
    const auto file = run.files.createFile(kRunFolder + "/R1.DAT", dat);
    ASSERT_TRUE(run.files.addName(kRunFolder + "/R1.DAT", c.otherName));
    fakes::CapturedDiagnostics next;
    run.putBackLeftovers(next);
    EXPECT_EQ(next.errors.all, "");
    EXPECT_EQ(run.files.namesIn("in"), c.inSource);
    EXPECT_EQ(run.files.namesOf(file), std::vector<std::string>{c.otherName});
    EXPECT_EQ(run.files.foldersIn("in"), std::vector<std::string>{});
  }
}

// The same, where the put-back's look at the waiting file or at the DAT
// name fails: the DAT name cannot be told from another file's, so no free
// name is given (it would be a third name of the file, converted twice);
// the file waits, and the next run puts it right.
TEST(PutBackLeftovers, AFailedLookAtEitherNameLeavesTheFileWhereItIs) {
  const std::string waiting = kRunFolder + "/R1.DAT";
  const struct {
    std::string path;
    int failingLook;  // the first look at the waiting file decides that it is an ordinary file
  } cases[] = {{waiting, 2}, {"in/R1.DAT", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    JobRun run;
    run.files.removeName(job.inputPath);
    ASSERT_TRUE(run.files.makeFolder(kRunFolder));
    const auto file = run.files.createFile(waiting, dat);
    ASSERT_TRUE(run.files.addName(waiting, "in/R1.DAT"));
    int looks = 0;
    run.files.beforeCall = [&](const std::string& operation, const std::string& path) {
      if (operation == "statusAt" && path == c.path && ++looks == c.failingLook) {
        run.files.failNext("statusAt " + c.path, kFault);
      }
    };
    fakes::CapturedDiagnostics next;
    run.putBackLeftovers(next);
    EXPECT_EQ(next.logTexts(), std::vector<std::string>{"error putting back input file: rename " +
                                                        waiting + " in/R1.DAT: E"});
    EXPECT_EQ(next.tally.read(), 1u);
    EXPECT_EQ(run.files.namesOf(file), (std::vector<std::string>{"in/R1.DAT", waiting}));
    run.files.beforeCall = nullptr;
    fakes::CapturedDiagnostics later;
    run.putBackLeftovers(later);
    EXPECT_EQ(later.errors.all, "");
    EXPECT_EQ(run.files.namesOf(file), std::vector<std::string>{"in/R1.DAT"});
  }
}

// A power cut after a move into the archive may keep the archive name and
// undo the removal of the DAT name (its name in the run's folder: see
// PutBackLeftovers.AFileThatAlreadyHasItsDatOrArchiveNameOnlyLosesTheWaitingName). The
// file went there converted, so the next run only removes that name, without
// a line and without writing its CSV file again; a symbolic link at the DAT
// name is still the operator's, and is reported.
TEST(ProcessFile, AnArchivedFileLeftUnderASecondNameOnlyLosesThatName) {
  const struct {
    const char* what;
    void (*make)(sim::SimulatedFileSystem& files);
    const char* line;
  } cases[] = {
      {"the DAT name",
       [](sim::SimulatedFileSystem& files) {
         ASSERT_TRUE(files.addName(job.inputPath, job.archivePath));
       },
       ""},
      {"a symbolic link at the DAT name",
       [](sim::SimulatedFileSystem& files) {
         ASSERT_TRUE(files.addName(job.inputPath, job.archivePath));
         files.removeName(job.inputPath);
         files.createLink(job.inputPath, job.archivePath);
       },
       "error moving input file to archive directory: rename in/R1.DAT arc/R1.DAT: nothing "
       "moved: the archive name already names this file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    JobRun run;
    c.make(run.files);
    fakes::CapturedDiagnostics next;
    run.putBackLeftovers(next);
    job::processFile(job, next.diagnostics, run.share);
    const std::vector<std::string> lines =
        c.line[0] == 0 ? std::vector<std::string>{} : std::vector<std::string>{c.line};
    EXPECT_EQ(next.logTexts(), lines);
    EXPECT_EQ(next.tally.read(), lines.size());
    EXPECT_TRUE(run.archived());
    EXPECT_EQ(run.files.node(run.datFile).names, 1u);
    if (c.line[0] == 0) {
      EXPECT_EQ(run.files.namesIn("in"), std::vector<std::string>{});
      EXPECT_FALSE(run.files.nodeAt(job.outputPath)) << "no CSV file written again";
    }
  }
}

// Only what a run makes is taken for a leftover: a folder of a run's name,
// and in it ordinary files of DAT names that no live run holds.
TEST(PutBackLeftovers, OnlyTheRunsOwnNamesAndOrdinaryFilesAreTaken) {
  const struct {
    const char* what;
    void (*make)(sim::SimulatedFileSystem& files);
    std::vector<std::string> namesAfter;    // in the source folder
    std::vector<std::string> foldersAfter;  // in the source folder
  } cases[] = {
      {"a killed run's file",
       [](sim::SimulatedFileSystem& files) {
         (void)files.makeFolder("in/5f-17a.archiving");
         files.createFile("in/5f-17a.archiving/B.dat", "RD|B");
       },
       {"B.dat"},
       {}},
      {"another program's file named like an old private name",
       [](sim::SimulatedFileSystem& files) { files.createFile("in/B.dat.copy-1.archiving", "x"); },
       {"B.dat.copy-1.archiving"},
       {}},
      {"a file that a killed run of an earlier version left beside its DAT name",
       [](sim::SimulatedFileSystem& files) { files.createFile("in/B.dat.5f-17a.archiving", "x"); },
       {"B.dat"},
       {}},
      {"a folder named like an earlier version's private name",
       [](sim::SimulatedFileSystem& files) { (void)files.makeFolder("in/B.dat.5f-17a.archiving"); },
       {},
       {"B.dat.5f-17a.archiving"}},
      {"another program's folder named like a private name",
       [](sim::SimulatedFileSystem& files) {
         (void)files.makeFolder("in/A.dat.backup.archiving");
         files.createFile("in/A.dat.backup.archiving/A.dat", "RD|A");
       },
       {},
       {"A.dat.backup.archiving"}},
      {"a file of a run's folder name",
       [](sim::SimulatedFileSystem& files) { files.createFile("in/5f-17a.archiving", "x"); },
       {"5f-17a.archiving"},
       {}},
      {"a link and a name that is no DAT name in a run's folder",
       [](sim::SimulatedFileSystem& files) {
         (void)files.makeFolder("in/5f-17a.archiving");
         files.createLink("in/5f-17a.archiving/L.dat", "outside/x");
         files.createFile("in/5f-17a.archiving/notes.txt", "x");
       },
       {},
       {"5f-17a.archiving"}},
      {"a file that a live run holds",
       [](sim::SimulatedFileSystem& files) {
         (void)files.makeFolder("in/5f-17a.archiving");
         files.holdLockElsewhere(files.createFile("in/5f-17a.archiving/B.dat", "RD|B"));
       },
       {},
       {"5f-17a.archiving"}},
      {"a live run's empty folder between two hand-overs",
       [](sim::SimulatedFileSystem& files) { (void)files.makeFolder("in/5f-17a.archiving"); },
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    JobRun run;
    run.files.removeName(job.inputPath);
    c.make(run.files);
    fakes::CapturedDiagnostics next;
    run.putBackLeftovers(next);
    EXPECT_EQ(next.errors.all, "");
    EXPECT_EQ(run.files.namesIn("in"), c.namesAfter);
    EXPECT_EQ(run.files.foldersIn("in"), c.foldersAfter);
  }
}

// Another run's put-back may remove this run's folder while it is empty:
// the next hand-over makes it again, also when another job of the run has
// made it again between this job's failed rename and its look.
TEST(ProcessFile, AHandOverThatFindsTheRunsFolderGoneMakesItAgain) {
  for (bool madeAgainInBetween : {false, true}) {
    SCOPED_TRACE(madeAgainInBetween ? "made again by another job in between" : "still gone");
    JobRun run;
    run.files.createFile("in/R2.DAT", dat);
    run.process();
    ASSERT_TRUE(run.archived());
    ASSERT_TRUE(run.files.removeFolder(kRunFolder));
    bool renamed = false;
    bool madeAgain = false;
    run.files.beforeCall = [&](const std::string& operation, const std::string& path) {
      if (renamed && madeAgainInBetween && !madeAgain) {
        madeAgain = true;
        ASSERT_TRUE(run.files.makeFolder(kRunFolder));
      }
      if (operation == "renameNoReplace" && path == "in/R2.DAT") renamed = true;
    };
    job::processFile({"in/R2.DAT", "out/R2.csv", "arc/R2.DAT", -5, {}}, run.seen.diagnostics,
                     run.share);
    EXPECT_EQ(run.seen.errors.all, "");
    EXPECT_TRUE(run.files.nodeAt("arc/R2.DAT"));
  }
}

// After the last job the folders whose names the run changed are synced,
// each failure one line, and then the run's folder goes when empty; after a
// failed sync it stays, since a power cut could keep its removal and lose
// the names its files moved to.
TEST(FinishRun, RemovesTheEmptyFolderAndSyncsTheArchiveAndSourceFolders) {
  const Journal all{"syncFolder arc", "syncFolder in", "syncFolder in/a-1.archiving",
                    "removeFolder in/a-1.archiving"};
  const Journal syncs{"syncFolder arc", "syncFolder in"};
  const std::vector<std::string> kept{"a-1.archiving"};
  const struct {
    const char* failing;  // none: nothing fails
    std::vector<std::string> lines;
    const Journal& journal;
    std::vector<std::string> foldersAfter;
  } cases[] = {
      {nullptr, {}, all, {}},
      {"syncFolder arc", {"error syncing directory: sync arc: E"}, syncs, kept},
      {"syncFolder in", {"error syncing directory: sync in: E"}, syncs, kept},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing ? c.failing : "nothing fails");
    JobRun run;
    run.process();
    ASSERT_TRUE(run.archived());
    run.files.journal.clear();
    if (c.failing) run.files.failNext(c.failing, kFault);
    job::finishRun(run.share, run.seen.diagnostics);
    EXPECT_EQ(run.files.journal, c.journal);
    EXPECT_EQ(run.seen.logTexts(), c.lines);
    EXPECT_EQ(run.seen.tally.read(), c.lines.size());
    EXPECT_EQ(run.files.foldersIn("in"), c.foldersAfter);
  }
  // A run that moved nothing syncs nothing.
  JobRun idle;
  idle.files.journal.clear();
  job::finishRun(idle.share, idle.seen.diagnostics);
  EXPECT_EQ(idle.files.journal, Journal{});
}

}  // namespace

// An output or archive folder inside the source folder that has become a
// link is looked at in each job, right before the step that would go
// through it: nothing is created or moved there, and the DAT file stays.
TEST(ProcessFile, AFolderInsideTheSourceFolderThatIsALinkRefusesItsStep) {
  const run::ConversionJob inside{"in/R1.DAT", "in/out/R1.csv", "in/PPSource/R1.DAT", -5, {}};
  const struct {
    const char* linked;
    bool output;  // else the archive folder
    const char* line;
    std::vector<std::string> lookedAtAfter;  // the steps right before each look
  } cases[] = {
      {"in/out",
       true,
       "error trying to create output file: open in/out/R1.csv: "
       "the folder in/out is a symbolic link",
       {"statusAt in/R1.DAT"}},
      {"in/PPSource",
       false,
       "error moving input file to archive directory: rename in/R1.DAT in/PPSource/R1.DAT: "
       "the folder in/PPSource is a symbolic link",
       {"statusAt in/out/R1.csv"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.linked);
    std::set<std::string> folders{"in", "in/out", "in/PPSource", "outside"};
    folders.erase(c.linked);  // a link has its name
    sim::SimulatedFileSystem files{folders};
    fakes::CapturedDiagnostics seen;
    job::RunShare share{
        files,
        job::RunClaims(files, run::threadPerJob()),
        {"in", "in/out", "in/PPSource"},
        job::HandOverFolder(files, "in", "a-1", run::threadPerJob(), os::PathStyle::posix)};
    (c.output ? share.folders.output : share.folders.archive) = job::FolderGuard({c.linked});
    const auto datFile = files.createFile(inside.inputPath, dat);
    files.createLink(c.linked, "outside");
    std::vector<std::string> before;
    files.beforeCall = [&](const std::string& operation, const std::string& path) {
      if (operation + " " + path == std::string("statusAt ") + c.linked) {
        before.push_back(files.journal.back());
      }
    };
    job::processFile(inside, seen.diagnostics, share);
    EXPECT_EQ(seen.logTexts(), std::vector<std::string>{c.line});
    EXPECT_EQ(before, c.lookedAtAfter);
    EXPECT_EQ(files.nodeAt(inside.inputPath), datFile);
    EXPECT_EQ(files.namesIn("outside"), std::vector<std::string>{});
    EXPECT_EQ(files.nodeAt(inside.outputPath).has_value(), !c.output);
  }
}
