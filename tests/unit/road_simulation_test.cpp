#include "road_simulation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

using sim::Act;
using sim::Interference;
using sim::Layout;

const Layout kLayouts[] = {
    {false, true, 1},
    {true, true, 1},
    {false, false, 1},
};

std::string describe(const Layout& layout) {
  return std::string(layout.outputInSource ? "CSV files in the source folder"
                                           : "own output folder") +
         (layout.noReplaceSupported ? "" : ", no rename that never replaces");
}

// Reports the first few cases that broke a promise, with their traces.
class Failures {
 public:
  void add(const std::string& what, const sim::Outcome& outcome) {
    if (outcome.faults.empty()) return;
    ++count_;
    if (count_ > 3) {
      // The rest in a line each, so that every kind of fault shows.
      std::printf("also %s: %s\n", what.c_str(), outcome.faults.front().c_str());
      return;
    }
    ADD_FAILURE() << what << ":\n  " << outcome.faults.front() << "\n" << outcome.trace;
  }
  int count() const { return count_; }

 private:
  int count_ = 0;
};

int operationsOfOneJob(const Layout& layout) { return sim::simulate(layout, {}).operations; }

TEST(RoadSimulation, NothingHappeningBreaksNoPromise) {
  for (const Layout& layout : kLayouts) {
    const sim::Outcome outcome = sim::simulate(layout, {});
    EXPECT_EQ(outcome.faults, std::vector<std::string>{}) << describe(layout) << "\n"
                                                          << outcome.trace;
    EXPECT_GT(outcome.operations, 10);
  }
}

// Every interference, before every operation of one job.
TEST(RoadSimulation, EverySingleInterferenceAtEveryPoint) {
  Failures failures;
  for (const Layout& layout : kLayouts) {
    const int points = operationsOfOneJob(layout) + 1;
    std::printf("%s: %d acts at %d points\n", describe(layout).c_str(), sim::kActs, points);
    for (int act = 0; act < sim::kActs; ++act) {
      for (int point = 0; point < points; ++point) {
        const Interference one{static_cast<Act>(act), 0, point};
        failures.add(
            describe(layout) + ": " + sim::actName(one.act) + " at " + std::to_string(point),
            sim::simulate(layout, {one}));
      }
    }
  }
  EXPECT_EQ(failures.count(), 0);
}

// A file that an earlier run archived, reached again through a link made at
// its DAT name once the exporter deleted its own file there, is owed nothing
// by the run, whatever links reach it after the run removed that name: again
// at the DAT name, or at its CSV name.
TEST(RoadSimulation, ArchivedFileReachedAgainThroughLinksIsOwedNothing) {
  struct Case {
    Layout layout;
    Act afterRemoval;
  };
  const Case cases[] = {
      {{false, true, 1}, Act::hardLinkAtDatToArchived},
      {{true, true, 1}, Act::hardLinkAtCsvToArchived},
      {{true, false, 1}, Act::hardLinkAtCsvToArchived},
  };
  for (const Case& c : cases) {
    // Before the listing; then before the run's last two calls, once the
    // job has removed the DAT name of the archived file and ended.
    const std::vector<Interference> linkedAtDat = {{Act::exporterDeletes, 0, 0},
                                                   {Act::hardLinkAtDatToArchived, 0, 3}};
    std::vector<Interference> relinked = linkedAtDat;
    relinked.push_back({c.afterRemoval, 0, sim::simulate(c.layout, linkedAtDat).operations - 2});
    const sim::Outcome outcome = sim::simulate(c.layout, relinked);
    EXPECT_EQ(outcome.faults, std::vector<std::string>{}) << describe(c.layout) << "\n"
                                                          << outcome.trace;
  }
}

// A second name of an archived file at its DAT name, as a power cut that
// undid half of the file's move into the archive leaves it, which the
// exporter deletes or replaces at any point of the job: the archived file is
// not converted again, so its readings are not imported twice.
TEST(RoadSimulation, ArchivedFileWhoseSecondNameGoesIsNotConvertedAgain) {
  // Before the listing, as in the test above.
  const std::vector<Interference> secondName = {{Act::exporterDeletes, 0, 0},
                                                {Act::hardLinkAtDatToArchived, 0, 3}};
  Failures failures;
  for (const Layout& layout : kLayouts) {
    const int points = sim::simulate(layout, secondName).operations + 1;
    for (const Act gone : {Act::exporterDeletes, Act::exporterReplaces}) {
      for (int point = 4; point < points; ++point) {
        std::vector<Interference> acts = secondName;
        acts.push_back({gone, 0, point});
        failures.add(describe(layout) + ": " + sim::actName(gone) + " at " + std::to_string(point),
                     sim::simulate(layout, acts));
      }
    }
  }
  EXPECT_EQ(failures.count(), 0);
}

// Builds with the sanitizers run ten to thirty times slower: they take
// every 61st pair (a different share of each act and point) and fewer seeds,
// and the other builds every pair.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long kPairStride = 61;
constexpr std::uint64_t kSeeds = 3000;
#else
constexpr long kPairStride = 1;
constexpr std::uint64_t kSeeds = 30000;
#endif

// Every pair of interferences, at every pair of points of one job.
TEST(RoadSimulation, EveryPairOfInterferencesAtEveryPairOfPoints) {
  Failures failures;
  long cases = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const Layout& layout : kLayouts) {
    const int points = operationsOfOneJob(layout) + 1;
    for (int first = 0; first < sim::kActs; ++first) {
      for (int second = 0; second < sim::kActs; ++second) {
        for (int p1 = 0; p1 < points; ++p1) {
          for (int p2 = p1; p2 < points; ++p2) {
            if (++cases % kPairStride != 0) continue;
            const Interference a{static_cast<Act>(first), 0, p1};
            const Interference b{static_cast<Act>(second), 0, p2};
            failures.add(describe(layout) + ": " + sim::actName(a.act) + " at " +
                             std::to_string(p1) + ", then " + sim::actName(b.act) + " at " +
                             std::to_string(p2),
                         sim::simulate(layout, {a, b}));
          }
        }
      }
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long run = cases / kPairStride;
  std::printf("%ld of %ld pairs in %.1f s (%.0f per second), %d broke a promise\n", run, cases,
              seconds, static_cast<double>(run) / seconds, failures.count());
  EXPECT_EQ(failures.count(), 0);
}

// Several files and runs, interferences anywhere; a failing seed is printed
// and replays with FBF2CSV_SIMULATION_SEED.
TEST(RoadSimulation, SeededRandomRuns) {
  const char* only = std::getenv("FBF2CSV_SIMULATION_SEED");
  const char* many = std::getenv("FBF2CSV_SIMULATION_SEEDS");
  const std::uint64_t first = only != nullptr ? std::strtoull(only, nullptr, 10) : 1;
  const std::uint64_t count =
      only != nullptr ? 1 : (many != nullptr ? std::strtoull(many, nullptr, 10) : kSeeds);
  Failures failures;
  const auto start = std::chrono::steady_clock::now();
  for (std::uint64_t seed = first; seed < first + count; ++seed) {
    failures.add("seed " + std::to_string(seed), sim::simulateSeed(seed));
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%llu seeds in %.1f s (%.0f per second), %d broke a promise\n",
              static_cast<unsigned long long>(count), seconds, static_cast<double>(count) / seconds,
              failures.count());
  EXPECT_EQ(failures.count(), 0);
}

// Seeds that found a fault of the program; they must keep every promise.
// 17244: a second name of an archived file at its DAT name went between the
// job's open and its look at the name, and the job converted the archived
// file again; the importer took its readings twice.
TEST(RoadSimulation, SeedsThatFoundFaults) {
  for (const std::uint64_t seed : {std::uint64_t{17244}}) {
    const sim::Outcome outcome = sim::simulateSeed(seed);
    EXPECT_EQ(outcome.faults, std::vector<std::string>{}) << "seed " << seed << "\n"
                                                          << outcome.trace;
  }
}

}  // namespace
