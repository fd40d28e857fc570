/*
 * Checks that job::RenameTurns lets one rename run at a time and hands other operations on to the
 * file system it wraps. The fake file system below stands in for the real one and records how many
 * renames overlap. In the first test, threads share one RenameTurns over one fake, and the
 * counters are compared after the threads have ended. The second test makes two other calls and
 * looks for the fake's own answers.
 */
#include "job/rename_turns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using Fault = os::FileFault::Kind;

// Renames that take a while (they yield in between) and count how many run at
// once; a rename to a name that begins with "taken" finds it taken. Every
// other operation is refused: the turns must not need one.
class CountingRenames final : public os::FileSystem {
 public:
  // Atomic because renames that wrongly overlap would update these from several threads at once.
  std::atomic<int> inFlight{0};
  std::atomic<int> mostAtOnce{0};
  std::atomic<int> renames{0};

  os::FileResult<Handle> open(const std::string&, os::OpenMode, os::Waiting) override {
    return refused();
  }
  os::FileResult<os::FileStatus> status(Handle) override { return refused(); }
  os::FileResult<os::FileStatus> statusAt(const std::string&, os::LinkAtName) override {
    return refused();
  }
  os::FileResult<Handle> duplicate(Handle) override { return refused(); }
  os::LockState tryLock(Handle) override { return os::LockState::notSupported; }
  os::FileResult<std::size_t> read(Handle, std::span<char>) override { return refused(); }
  os::FileResult<std::size_t> write(Handle, std::span<const char>) override { return refused(); }
  os::FileResult<> truncate(Handle) override { return refused(); }
  os::FileResult<> sync(Handle) override { return refused(); }
  void startWriteBack(Handle, std::uint64_t, std::uint64_t) override {}
  os::FileResult<> close(Handle) override { return refused(); }
  os::FileResult<> rename(const std::string& from, const std::string& to) override {
    return renamed(from, to);
  }
  os::FileResult<> renameNoReplace(const std::string& from, const std::string& to) override {
    return renamed(from, to);
  }
  os::FileResult<> link(const std::string&, const std::string&) override { return refused(); }
  os::FileResult<> remove(const std::string&) override { return refused(); }
  os::FileResult<> makeFolder(const std::string&) override { return refused(); }
  os::FileResult<> removeFolder(const std::string&) override { return refused(); }
  os::FileResult<> syncFolder(const std::string&) override { return refused(); }
  util::Result<std::vector<os::FolderEntry>> list(const std::string&) override {
    return std::unexpected(util::Error{"not listed here"});
  }

 private:
  // The unexpected value converts to a FileResult of whatever type, so one helper serves
  // operations with different results.
  static std::unexpected<os::FileFault> refused() {
    return std::unexpected(os::FileFault{Fault::other, "not here"});
  }
  // Both kinds of rename come here, so one kind overlapping the other is counted too.
  os::FileResult<> renamed(const std::string& /*from*/, const std::string& to) {
    const int now = ++inFlight;
    int most = mostAtOnce.load();
    // A failed exchange reloads most, so the peak never goes down: with now 2 and most 1 it stores
    // 2, but if another thread has stored 3 first, the loop ends.
    while (now > most && !mostAtOnce.compare_exchange_weak(most, now)) {
    }
    // Keeps the rename in flight long enough for other threads to enter if nothing holds them
    // back.
    for (int n = 0; n < 50; ++n) std::this_thread::yield();
    --inFlight;
    ++renames;
    if (to.starts_with("taken")) return std::unexpected(os::FileFault{Fault::exists, to});
    return {};
  }
};

// Jobs on many threads rename in one folder: never two renames at once, and
// each gets its own outcome.
TEST(RenameTurns, RenamesInOneFolderTakeTurns) {
  CountingRenames counting;
  job::RenameTurns turns(counting);
  constexpr int kThreads = 8;
  constexpr int kRenamesEach = 100;
  std::atomic<int> wrongOutcomes{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value, as the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int n = 0; n < kRenamesEach; ++n) {
        const std::string from = "source/R" + std::to_string(t) + "_" + std::to_string(n) + ".dat";
        // Six successive values of n give both calls both outcomes: 0 and 3 are taken, by rename
        // and renameNoReplace; 2 and 1 succeed.
        const bool taken = n % 3 == 0;
        auto outcome = n % 2 == 0 ? turns.rename(from, taken ? "taken" : "archive/R.dat")
                                  : turns.renameNoReplace(from, taken ? "taken" : "source/R.x");
        const bool right =
            taken ? !outcome && outcome.error().kind == Fault::exists : outcome.has_value();
        if (!right) ++wrongOutcomes;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // 8 * 100 = 800, refused renames included, since the fake counts before it tests the name.
  EXPECT_EQ(counting.renames.load(), kThreads * kRenamesEach);
  EXPECT_EQ(counting.mostAtOnce.load(), 1);
  EXPECT_EQ(wrongOutcomes.load(), 0);
}

// Every other operation goes straight through, with the inner outcome.
TEST(RenameTurns, OtherOperationsGoThrough) {
  CountingRenames counting;
  job::RenameTurns turns(counting);
  auto opened = turns.open("source/R1.dat", os::OpenMode::reading, os::Waiting::never);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message, "not here");
  EXPECT_EQ(turns.tryLock(3), os::LockState::notSupported);
  EXPECT_EQ(counting.renames.load(), 0);
}

}  // namespace
