#pragma once

// The whole program in a simulated world: its own road (leftovers put back,
// then the batch run) over the simulated file system, its jobs on threads of
// which one runs at a time, switched at every call of the seam and every
// wait as the seed chooses; groups of one to three runs that overlap, one
// group after another; in every run an adversary (an exporter that appends,
// replaces, deletes and adds DAT files, a sweeper that empties the archive,
// another program that makes a name like the hand-over's), kills of a run at
// any call, faults of the calls themselves (failures with the errors the
// real systems give, memory refused, no rename that never replaces, partial
// writes, a thread refused), names compared as POSIX or as Windows does, and
// power cuts at any call, after which the next group starts on what is left.
// Between groups an importer takes some of the CSV files whose DAT files are
// in the archive; two undisturbed runs end the history, and the importer
// then takes every CSV file. The promises checked:
// - no reading lost: each one the exporter wrote (and did not take back) was
//   imported or is still in a DAT file of the source folder;
// - no reading imported twice;
// - the archive holds only converted files: each record of every file that
//   was in the archive was imported from a CSV file of its stem, or was in
//   that CSV file when the sweeper took the file from the archive;
// - nothing outside: no file outside the folders changed, no file but a CSV
//   file written, and no file of another program in the source folder
//   renamed or converted;
// - true outcomes: exit status 0 only when every listed DAT file reached the
//   archive, was left to another run, or was taken back by the exporter; no
//   failure line for a file that reached the archive unless a fault of the
//   system hit it; the tally, the lines, the total and the status agree;
// - after a power cut, every file that a run reported done (by exit 0) is
//   still archived;
// - no call waits for ever (the scheduler reports it).

#include <cstdint>
#include <string>
#include <vector>

#include "simulated_file_system.h"

namespace sim {

// What a seed draws: the kind of world and how often each thing goes wrong.
struct FaultMix {
  NameRule names = NameRule::bytes;
  bool outputInSource = false;
  bool noReplaceSupported = true;
  bool longNames = false;  // DAT names too long to take the hand-over ending whole
  int files = 1;           // DAT files at the start
  int groups = 1;          // groups of overlapping runs, one after another
  int runsAtOnce = 1;      // runs in a group
  // Chances before each call, in thousandths.
  int acts = 0;  // the adversary acts
  int callFaults = 0;
  int memoryRefused = 0;  // in a job
  int kills = 0;
  int powerCuts = 0;
  bool partialWrites = false;
  bool threadsRefused = false;
  bool foreignNames = false;  // another program makes names like the hand-over's
  std::string describe() const;
};

FaultMix drawMix(std::uint64_t seed);

struct WorldOutcome {
  std::string mix;
  std::vector<std::string> faults;  // broken promises; empty when all held
  std::string trace;
  std::uint64_t calls = 0;
  std::uint64_t switches = 0;
  std::uint64_t injected = 0;  // faults of calls and memory refused
  std::uint64_t acts = 0;
  std::uint64_t kills = 0;
  std::uint64_t powerCuts = 0;
  std::uint64_t runs = 0;
};

// `everyCall`: the trace shows every call of the seam, not only the world's
// own acts (for a replay).
WorldOutcome simulateWorld(std::uint64_t seed, bool everyCall = false);
WorldOutcome simulateWorld(std::uint64_t seed, const FaultMix& mix, bool everyCall = false);

}  // namespace sim
