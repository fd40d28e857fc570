#include "world_simulation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

// Seeds per build, so that the simulation adds a few minutes at most to
// all the suites together: builds with the sanitizers run ten to thirty
// times slower, and the Windows build runs under Wine. The fuzz preset runs
// more (fuzz/world_simulation_fuzz.cpp), and so can a run by hand:
// FBF2CSV_SIMULATION_SEED=N replays seed N with its trace (every call),
// FBF2CSV_SIMULATION_SEEDS=N runs N seeds, from seed 1 or from
// FBF2CSV_SIMULATION_FIRST.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::uint64_t kSeeds = 100;
#elif defined(_WIN32)
constexpr std::uint64_t kSeeds = 300;
#else
constexpr std::uint64_t kSeeds = 2000;
#endif

struct Figures {
  std::uint64_t calls = 0;
  std::uint64_t switches = 0;
  std::uint64_t injected = 0;
  std::uint64_t acts = 0;
  std::uint64_t kills = 0;
  std::uint64_t powerCuts = 0;
  std::uint64_t runs = 0;

  void add(const sim::WorldOutcome& outcome) {
    calls += outcome.calls;
    switches += outcome.switches;
    injected += outcome.injected;
    acts += outcome.acts;
    kills += outcome.kills;
    powerCuts += outcome.powerCuts;
    runs += outcome.runs;
  }
};

// Reports the first few histories that broke a promise, with their traces;
// the rest in a line each, so that every kind of fault shows.
void report(std::uint64_t seed, const sim::WorldOutcome& outcome, int& failures) {
  if (outcome.faults.empty()) return;
  if (++failures > 3) {
    std::printf("also seed %llu (%s): %s\n", static_cast<unsigned long long>(seed),
                outcome.mix.c_str(), outcome.faults.front().c_str());
    return;
  }
  ADD_FAILURE() << "seed " << seed << " (" << outcome.mix << "):\n  " << outcome.faults.front()
                << "\n"
                << outcome.trace;
}

TEST(WorldSimulation, SeededHistories) {
  const char* only = std::getenv("FBF2CSV_SIMULATION_SEED");
  const char* many = std::getenv("FBF2CSV_SIMULATION_SEEDS");
  const char* from = std::getenv("FBF2CSV_SIMULATION_FIRST");
  const std::uint64_t first = only != nullptr   ? std::strtoull(only, nullptr, 10)
                              : from != nullptr ? std::strtoull(from, nullptr, 10)
                                                : 1;
  const std::uint64_t count =
      only != nullptr ? 1 : (many != nullptr ? std::strtoull(many, nullptr, 10) : kSeeds);
  Figures figures;
  int failures = 0;
  const auto start = std::chrono::steady_clock::now();
  for (std::uint64_t seed = first; seed < first + count; ++seed) {
    const sim::WorldOutcome outcome = sim::simulateWorld(seed, only != nullptr);
    if (only != nullptr)
      std::printf("seed %llu: %s\n%s", static_cast<unsigned long long>(seed), outcome.mix.c_str(),
                  outcome.trace.c_str());
    figures.add(outcome);
    report(seed, outcome, failures);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto perSecond = [&](std::uint64_t n) { return static_cast<double>(n) / seconds; };
  std::printf(
      "%llu seeds, %llu runs in %.1f s; per second: %.0f calls, %.0f switches, %.0f faults of "
      "calls, %.0f acts, %.1f kills, %.1f power cuts; %d broke a promise\n",
      static_cast<unsigned long long>(count), static_cast<unsigned long long>(figures.runs),
      seconds, perSecond(figures.calls), perSecond(figures.switches), perSecond(figures.injected),
      perSecond(figures.acts), perSecond(figures.kills), perSecond(figures.powerCuts), failures);
  EXPECT_EQ(failures, 0);
}

// Worlds that found a fault of the program, each with the seed that found
// it: they must keep every promise.
struct Case {
  const char* name;
  sim::FaultMix mix;
  std::uint64_t seed;
};

sim::FaultMix caseMix(void (*shape)(sim::FaultMix&)) {
  sim::FaultMix mix;
  shape(mix);
  return mix;
}

const Case kCases[] = {
    {"two long DAT names, no rename that never replaces", caseMix([](sim::FaultMix& m) {
       m.noReplaceSupported = false;
       m.longNames = true;
       m.files = 2;
     }),
     6},
    {"a DAT name that is the short name of an earlier CSV file's", caseMix([](sim::FaultMix& m) {
       m.names = sim::NameRule::windows;
       m.groups = 3;
     }),
     8},
    {"a put-back cut short, no rename that never replaces", caseMix([](sim::FaultMix& m) {
       m.noReplaceSupported = false;
       m.files = 3;
       m.groups = 3;
       m.kills = 20;
     }),
     296},
    {"power cuts", caseMix([](sim::FaultMix& m) {
       m.files = 3;
       m.groups = 3;
       m.runsAtOnce = 2;
       m.powerCuts = 20;
     }),
     1},
    {"names of another program like the hand-over's", caseMix([](sim::FaultMix& m) {
       m.acts = 60;
       m.foreignNames = true;
       m.groups = 2;
     }),
     1},
    {"a killed run's cut name", caseMix([](sim::FaultMix& m) {
       m.longNames = true;
       m.files = 2;
       m.groups = 3;
       m.kills = 20;
     }),
     10},
    {"overlapping runs", sim::drawMix(10), 10},
    {"a run's folder removed before the put-back out of it lasted, then a power cut",
     sim::drawMix(1629), 1629},
    {"a run's folder removed before the moves out of it into the archive lasted, then a power "
     "cut",
     sim::drawMix(1412), 1412},
    {"an archived file's name in the run's folder brought back by a power cut after exit 0",
     sim::drawMix(9793), 9793},
    {"an archived file's name in a killed run's folder brought back by a power cut",
     sim::drawMix(5313), 5313},
    {"a failed lock call: a run without the DAT lock empties the CSV file of the run that has it",
     sim::drawMix(9330), 9330},
    {"a put-back cut short by a power cut, whose look at the waiting file then fails: the file "
     "at its DAT name taken for another and given a free name too",
     sim::drawMix(13213), 13213},
    {"a put-back by a second name and the removal of the first, with no sync between: a power "
     "cut keeps the removal and loses the second name",
     sim::drawMix(76202), 76202},
    {"an archived file's second name, swept from the archive and written to before the run "
     "removes that name",
     sim::drawMix(84242), 84242},
    {"a failed lock call: a run without the DAT lock archives the file, and the run that has "
     "the lock then empties its CSV file",
     sim::drawMix(50240), 50240},
    {"a killed run's folder, emptied by its own put-back, removed by the next run before the "
     "name that left it lasted, then a power cut",
     sim::drawMix(92795), 92795},
    {"a put-back by a second name whose removal of the first fails: the file archived by one "
     "name, put back by the other after a sweep, converted twice",
     sim::drawMix(14436), 14436},
    {"overlapping runs: a job finds its file gone while another run moves it from its folder "
     "into the archive",
     sim::drawMix(7940), 7940},
    {"a failed lock call: a run without the DAT and CSV locks empties the CSV file that the run "
     "holding both locks has written, and that run archives the DAT file",
     sim::drawMix(101148), 101148},
    {"an archived file's second name left by a power cut, whose look at the archive name then "
     "fails: the file taken for one not archived, its CSV file emptied, and the name removed "
     "unconverted by the next run",
     sim::drawMix(191056), 191056},
};

TEST(WorldSimulation, TheWorldsThatFoundFaults) {
  // FBF2CSV_SIMULATION_SEARCH=N tries seeds 1 to N of each world and prints
  // the first that breaks a promise.
  const char* search = std::getenv("FBF2CSV_SIMULATION_SEARCH");
  for (const Case& c : kCases) {
    if (search != nullptr) {
      const std::uint64_t last = std::strtoull(search, nullptr, 10);
      for (std::uint64_t seed = 1; seed <= last; ++seed) {
        const sim::WorldOutcome outcome = sim::simulateWorld(seed, c.mix);
        if (outcome.faults.empty()) continue;
        std::printf("%s: seed %llu: %s\n%s\n", c.name, static_cast<unsigned long long>(seed),
                    outcome.faults.front().c_str(), outcome.trace.c_str());
        break;
      }
      continue;
    }
    const sim::WorldOutcome outcome = sim::simulateWorld(c.seed, c.mix);
    EXPECT_EQ(outcome.faults, std::vector<std::string>{})
        << c.name << ", seed " << c.seed << " (" << outcome.mix << ")\n"
        << outcome.trace;
  }
}

}  // namespace
