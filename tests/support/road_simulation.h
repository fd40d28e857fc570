#pragma once

// The job's road run against a simulated file system and an adversary that
// acts before any of the road's file operations: an exporter that appends,
// replaces, deletes and takes away DAT files, an importer that takes and
// renames CSV files, a sweeper that empties the archive, someone who makes
// links at CSV and DAT names, another run that holds locks, and the run
// killed. After the runs, an importer collects the CSV files between runs and
// later runs go on undisturbed; then the promises are checked:
// - no reading lost: every record of every DAT file the exporter made (and
//   did not take back) is in a collected CSV file or still in a DAT file of
//   the source folder;
// - no reading imported twice: a reading comes again only where the importer
//   took it before its file was archived (the run converts that file anew)
//   or from an archived file put back for converting by a link (a second
//   name of it made at a DAT name while the run converted the file there
//   included, once the run's line says it put that name back beside it);
// - the archive holds only converted files: every file that was in the
//   archive has each of its records in a collected CSV file of its stem;
// - nothing outside: no file outside the folders changed, and the run wrote
//   no file but its CSV files;
// - true outcomes: exit status 0 only when every listed DAT file was
//   archived or left to another run (or the exporter took it back; a file
//   already in the archive when listed, reached through a link at its DAT
//   name, is owed nothing), no failure line for a file that the run
//   archived, one raise per line;
// - no second name of an archived file is left at a DAT name once the
//   undisturbed runs are over.

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

enum class Act {
  exporterAppends,
  exporterReplaces,
  exporterDeletes,
  exporterTakesAway,
  exporterAddsFile,
  importerTakesCsv,
  importerRenamesCsv,
  sweeperEmptiesArchive,
  hardLinkAtCsvToOtherDat,
  hardLinkAtCsvToOutside,
  hardLinkAtCsvToArchived,
  symbolicLinkAtCsvToOtherDat,
  symbolicLinkAtCsvToOutside,
  hardLinkAtDatToArchived,
  symbolicLinkAtDatToArchived,
  otherRunLocksDat,
  otherRunLocksCsv,
  leaseOnCsv,
  runKilled,
};
inline constexpr int kActs = static_cast<int>(Act::runKilled) + 1;
const char* actName(Act act);

// One interference: the act, on which file, before which of the run's file
// operations (counted from 0 over the whole first run).
struct Interference {
  Act act;
  int file = 0;  // the DAT file of the run it aims at
  int point = 0;
};

struct Layout {
  bool outputInSource = false;  // the CSV files beside the DAT files
  bool noReplaceSupported = true;
  int datFiles = 1;  // listed by the first run
};

struct Outcome {
  int operations = 0;               // of the first run
  std::vector<std::string> faults;  // broken promises; empty when all held
  std::string trace;                // what happened, for a failing case
};

// Runs the first run with the interferences, then the importer and two more
// runs without any, and checks the promises.
Outcome simulate(const Layout& layout, const std::vector<Interference>& interferences);

// Seeded random interferences on a layout of several files.
Outcome simulateSeed(std::uint64_t seed);

}  // namespace sim
