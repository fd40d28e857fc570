/*
 * Checks the decisions a batch run makes before converting anything: which names count as DAT
 * files, which paths a job gets, which jobs would write the same CSV file, and how many jobs may
 * run at once. Each test walks a table of cases and names the current one in a trace, so a failure
 * points at its row and the later rows still run. No folder or file is touched: names, settings
 * and limits go in as plain values, and the path style and name comparison are passed in, so
 * Windows rules are tested on any system.
 */
#include "run/batch_run.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace {

TEST(IsDatFileName, SelectsDatExtensionInAnyCase) {
  struct Case {
    std::string_view name;
    bool selected;
  };
  // The extension must end the name, but nothing need stand before it. The accented letter is two
  // bytes above 0x7F, which must not pass for an "a".
  const Case cases[] = {
      {"R1.DAT", true},  {"r1.dat", true},         {"R1.Dat", true},   {"a.tar.dat", true},
      {".dat", true},    {"..dat", true},          {"x.dAt", true},    {"a.dat.bak", false},
      {"R1.csv", false}, {"dat", false},           {"R1.da", false},   {"R1.data", false},
      {"R1dat", false},  {"R1.d\xC3\xA1t", false}, {"a.dat/x", false}, {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run::isDatFileName(c.name), c.selected);
  }
}

TEST(JobForEntry, DerivesTheThreePathsOfAJob) {
  struct Case {
    std::string_view name;
    run::RunSettings settings;
    os::PathStyle style;
    std::string_view input, output, archive;
  };
  // A separator is added only where needed: none after a trailing one, after the bare drive "D:"
  // or for an empty folder. Only the last extension changes, so a.tar.dat gives a.tar.csv, while
  // the archive path keeps the name's own letter case.
  const Case cases[] = {
      {"R1.DAT",
       {"D:\\in", "D:\\out", "D:\\arc", -5},
       os::PathStyle::windows,
       "D:\\in\\R1.DAT",
       "D:\\out\\R1.csv",
       "D:\\arc\\R1.DAT"},
      {"R1.DAT",
       {"D:\\in\\", "D:", "", 0},
       os::PathStyle::windows,
       "D:\\in\\R1.DAT",
       "D:R1.csv",
       "R1.DAT"},
      {"a.tar.dat",
       {"/in", "/out/", "/arc", 0},
       os::PathStyle::posix,
       "/in/a.tar.dat",
       "/out/a.tar.csv",
       "/arc/a.tar.dat"},
      {".dat", {"in", "out", "arc", 0}, os::PathStyle::posix, "in/.dat", "out/.csv", "arc/.dat"},
      {"...dat",
       {"in", "out", "arc", 0},
       os::PathStyle::windows,
       "in\\...dat",
       "out\\...csv",
       "arc\\...dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in " + c.settings.sourceFolder);
    run::ConversionJob job = run::jobForEntry(c.name, c.settings, c.style);
    EXPECT_EQ(job.inputPath, c.input);
    EXPECT_EQ(job.outputPath, c.output);
    EXPECT_EQ(job.archivePath, c.archive);
    EXPECT_EQ(job.offsetHours, c.settings.offsetHours);
  }
}

std::string sameBytes(std::string_view path) { return std::string(path); }

// A file system that ignores the letter case of ASCII names.
std::string asciiFolded(std::string_view path) {
  std::string key(path);
  // Only a to z change; other bytes stay, whatever the locale.
  for (char& c : key) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return key;
}

TEST(FindSharedOutputs, LaterJobsThatWouldWriteAnEarlierJobsFileGiveWay) {
  using Shared = std::vector<std::optional<std::size_t>>;
  struct Case {
    const char* what;
    std::vector<std::string_view> names;
    run::FileNameKey key;
    // One entry per job: empty if it keeps its output, else the index of the first job with that
    // output. x.DAT, x.Dat and x.dat all give x.csv, so the third points to 0, not 1.
    Shared expected;
  };
  const Case cases[] = {
      {"distinct names", {"A.DAT", "B.DAT", "a.dat"}, sameBytes, {{}, {}, {}}},
      {"extension case, byte-wise",
       {"x.DAT", "x.Dat", "x.dat", "y.dat"},
       sameBytes,
       {{}, 0, 0, {}}},
      {"stem case, byte-wise", {"X.dat", "x.dat"}, sameBytes, {{}, {}}},
      {"stem case, folded", {"X.DAT", "Y.dat", "x.dat", "y.DAT"}, asciiFolded, {{}, {}, 0, 1}},
      {"no jobs", {}, sameBytes, {}},
  };
  const run::RunSettings settings{"/in", "/out", "/arc", 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<run::ConversionJob> jobs;
    for (std::string_view name : c.names) {
      jobs.push_back(run::jobForEntry(name, settings, os::PathStyle::posix));
    }
    EXPECT_EQ(run::findSharedOutputs(jobs, c.key), c.expected);
  }
}

TEST(JobsAtOnce, TheFilesAJobHoldsWithinTheLimitOfTheProcess) {
  struct Case {
    std::optional<std::size_t> openFiles;
    std::size_t expected;
  };
  // With three files a job, 70 gives (70 - 64) / 3 = 2. At 64 or below the result stays 1, so a
  // run can still progress, and 0 must not wrap around in the unsigned subtraction.
  const Case cases[] = {
      {std::nullopt, std::numeric_limits<std::size_t>::max()},
      {20000, (20000 - 64) / 3},
      {1024, (1024 - 64) / 3},
      {70, 2},
      {67, 1},
      {64, 1},
      {0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.openFiles ? std::to_string(*c.openFiles) : "no limit");
    EXPECT_EQ(run::jobsAtOnce(c.openFiles, 3), c.expected);
  }
}

}  // namespace
