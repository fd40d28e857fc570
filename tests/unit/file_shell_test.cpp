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
const std::string csv =
    "metername,serialnumber,deviceid,datetime,multiplier,sumforwardactive,sumreverseactive,"
    "sumforwardreactive,sumreversereactive,meterstate\r\n"
    ",K12-345,,2024-03-15T07:08:09-05:00,1.0,152.75,0,0,0,\r\n";

struct JobRun {
  fakes::FakeJobFiles files;
  fakes::CapturedDiagnostics seen;
  convert::OutputClaims claims;

  JobRun() { files.files[job.inputPath] = dat; }
  void process() { convert::processFile(job, seen.diagnostics, claims, files); }
  bool moved() const { return files.files.contains(job.archivePath); }
};

TEST(ProcessFile, ConvertsSyncsClosesMovesAndThenUnlocks) {
  JobRun run;
  run.process();
  EXPECT_EQ(run.files.journal,
            (Journal{"lock", "open locked input", "open output", "truncate", "write", "close input",
                     "sync", "close output", "move", "unlock"}));
  EXPECT_EQ(run.files.files.at(job.outputPath), csv);
  EXPECT_TRUE(run.moved());
  EXPECT_EQ(run.seen.errors.all, "");
  EXPECT_EQ(run.seen.tally.read(), 0u);
}

TEST(ProcessFile, EachFailingStepIsOneLineAndTheDatFileStays) {
  struct Case {
    std::string step;
    std::string line;
    Journal journal;
    State lock = State::held;
  };
  const Case cases[] = {
      {"lock", "error trying to open input file: E", {"lock"}},
      {"open locked input",
       "error trying to open input file: E",
       {"lock", "open locked input", "unlock"}},
      // Where nothing can be locked, the file is opened by its path alone.
      {"open input",
       "error trying to open input file: E",
       {"lock", "open input"},
       State::notSupported},
      {"open output",
       "error trying to create output file: E",
       {"lock", "open locked input", "open output", "unlock"}},
      {"truncate",
       "error trying to create output file: E",
       {"lock", "open locked input", "open output", "truncate", "unlock"}},
      {"close input",
       "error closing input file: E",
       {"lock", "open locked input", "open output", "truncate", "write", "close input", "unlock"}},
      {"sync",
       "error writing output file: E",
       {"lock", "open locked input", "open output", "truncate", "write", "close input", "sync",
        "unlock"}},
      {"close output",
       "error closing output file: E",
       {"lock", "open locked input", "open output", "truncate", "write", "close input", "sync",
        "close output", "unlock"}},
      {"move",
       "error moving input file to archive directory: E",
       {"lock", "open locked input", "open output", "truncate", "write", "close input", "sync",
        "close output", "move", "unlock"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    JobRun run;
    run.files.lockState = c.lock;
    run.files.failAt(c.step, "E");
    run.process();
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
  EXPECT_EQ(heldElsewhere.files.journal, (Journal{"lock"}));
  EXPECT_EQ(heldElsewhere.seen.errors.all, "");
  EXPECT_EQ(heldElsewhere.seen.tally.read(), 0u);
  // Moved away or replaced between the lock's open and the lock.
  JobRun moved;
  moved.files.lockedInputMoved = true;
  moved.process();
  EXPECT_EQ(moved.files.journal, (Journal{"lock", "open locked input", "unlock"}));
  EXPECT_EQ(moved.seen.errors.all, "");
  EXPECT_EQ(moved.seen.tally.read(), 0u);
  // Where nothing can be locked, the file is opened by its path alone and
  // converted all the same.
  JobRun unlocked;
  unlocked.files.lockState = State::notSupported;
  unlocked.process();
  EXPECT_EQ(unlocked.files.journal,
            (Journal{"lock", "open input", "open output", "truncate", "write", "close input",
                     "sync", "close output", "move"}));
  EXPECT_TRUE(unlocked.moved());
  EXPECT_EQ(unlocked.seen.tally.read(), 0u);
}

TEST(ProcessFile, AnOutputFileAnotherJobClaimedIsLeftUntouched) {
  JobRun run;
  run.files.outputIdentity = os::FileIdentity{7, 42};
  run.files.files[job.outputPath] = "rows of the other job";
  ASSERT_FALSE(run.claims.claim({7, 42}, "in/r1.dat"));
  run.process();
  EXPECT_EQ(run.seen.logTexts(),
            std::vector<std::string>{"error trying to create output file: open out/R1.csv: "
                                     "also the output file of in/r1.dat in this run"});
  EXPECT_EQ(run.seen.tally.read(), 1u);
  EXPECT_EQ(run.files.files.at(job.outputPath), "rows of the other job");
  EXPECT_FALSE(run.moved());
}

}  // namespace
