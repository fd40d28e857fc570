#include "job/shared_folder_syncs.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Fault = os::FileFault::Kind;

// Folder syncs that each wait until the test ends them, with the outcome the
// test gives; they are numbered from 1 in the order they begin. Every other
// operation is refused: sharing the syncs must not need one.
class HeldSyncs final : public os::FileSystem {
 public:
  // Waits until `count` syncs have begun, or (where a sync that should
  // begin never does) until `ended` jobs have their outcome; says which.
  bool awaitBegun(std::size_t count, std::size_t ended) {
    std::unique_lock lock(guard_);
    changed_.wait(lock, [&] { return paths_.size() >= count || ended_ >= ended; });
    return paths_.size() >= count;
  }
  void jobEnded() {
    const std::lock_guard lock(guard_);
    ++ended_;
    changed_.notify_all();
  }
  // Ends sync `number` (from 1) with `outcome`.
  void end(std::size_t number, os::FileResult<> outcome) {
    const std::lock_guard lock(guard_);
    outcomes_.insert_or_assign(number, std::move(outcome));
    changed_.notify_all();
  }
  std::vector<std::string> pathsSynced() {
    const std::lock_guard lock(guard_);
    return paths_;
  }

  os::FileResult<> syncFolder(const std::string& path) override {
    std::unique_lock lock(guard_);
    paths_.push_back(path);
    const std::size_t number = paths_.size();
    changed_.notify_all();
    changed_.wait(lock, [&] { return outcomes_.contains(number); });
    return outcomes_.at(number);
  }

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
  os::FileResult<> rename(const std::string&, const std::string&) override { return refused(); }
  os::FileResult<> renameNoReplace(const std::string&, const std::string&) override {
    return refused();
  }
  os::FileResult<> link(const std::string&, const std::string&) override { return refused(); }
  os::FileResult<> remove(const std::string&) override { return refused(); }
  os::FileResult<> makeFolder(const std::string&) override { return refused(); }
  os::FileResult<> removeFolder(const std::string&) override { return refused(); }
  util::Result<std::vector<os::FolderEntry>> list(const std::string&) override {
    return std::unexpected(util::Error{"not listed here"});
  }

 private:
  static std::unexpected<os::FileFault> refused() {
    return std::unexpected(os::FileFault{Fault::other, "not here"});
  }

  std::mutex guard_;
  std::condition_variable changed_;
  std::vector<std::string> paths_;
  std::size_t ended_ = 0;
  std::map<std::size_t, os::FileResult<>> outcomes_;
};

os::FileResult<> failure(const std::string& message) {
  return std::unexpected(os::FileFault{Fault::other, message});
}

// A job on its own thread that asks for one folder's sync.
class SyncingJob {
 public:
  SyncingJob(HeldSyncs& held, job::SharedFolderSyncs& syncs, const std::string& path)
      : thread_([this, &held, &syncs, path] {
          outcome_ = syncs.syncFolder(path);
          held.jobEnded();
        }) {}
  SyncingJob(const SyncingJob&) = delete;
  SyncingJob& operator=(const SyncingJob&) = delete;
  ~SyncingJob() {
    if (thread_.joinable()) thread_.join();
  }
  // The outcome the job got, once it has it.
  os::FileResult<> outcome() {
    if (thread_.joinable()) thread_.join();
    return *outcome_;
  }

 private:
  std::optional<os::FileResult<>> outcome_;
  std::thread thread_;
};

// Until the wrapper counts `jobs` in syncs of `path`: the jobs have asked.
void awaitJobsInSync(job::SharedFolderSyncs& syncs, const std::string& path, std::size_t jobs) {
  while (syncs.jobsInSync(path) < jobs) std::this_thread::yield();
}

// A job that asks while a sync runs gets the next sync, never the one that
// began before it asked, although that one ends first.
TEST(SharedFolderSyncs, ASyncBegunBeforeAJobAskedNeverAnswersIt) {
  HeldSyncs held;
  job::SharedFolderSyncs syncs(held);
  SyncingJob first(held, syncs, "out");
  ASSERT_TRUE(held.awaitBegun(1, 1));
  SyncingJob second(held, syncs, "out");
  awaitJobsInSync(syncs, "out", 2);
  held.end(1, failure("sync 1 failed"));
  ASSERT_FALSE(first.outcome());
  EXPECT_EQ(first.outcome().error().message, "sync 1 failed");
  // The second job's own sync, not the first's outcome.
  ASSERT_TRUE(held.awaitBegun(2, 2)) << second.outcome().error().message;
  held.end(2, {});
  EXPECT_TRUE(second.outcome());
  EXPECT_EQ(held.pathsSynced(), (std::vector<std::string>{"out", "out"}));
}

// The jobs that ask during one sync share the next one: a single sync for
// all of them, whose failure reaches each, while a job that asks during that
// shared sync gets a sync of its own after it.
TEST(SharedFolderSyncs, OneFailureReachesEveryJobItCovered) {
  HeldSyncs held;
  job::SharedFolderSyncs syncs(held);
  SyncingJob opener(held, syncs, "out");
  ASSERT_TRUE(held.awaitBegun(1, 1));
  std::vector<std::unique_ptr<SyncingJob>> covered;
  for (int n = 0; n < 3; ++n) covered.push_back(std::make_unique<SyncingJob>(held, syncs, "out"));
  awaitJobsInSync(syncs, "out", 4);
  held.end(1, {});
  EXPECT_TRUE(opener.outcome());
  ASSERT_TRUE(held.awaitBegun(2, 2));  // one sync for the three
  awaitJobsInSync(syncs, "out", 3);
  SyncingJob late(held, syncs, "out");
  awaitJobsInSync(syncs, "out", 4);
  held.end(2, failure("no space left"));
  for (auto& job : covered) {
    const os::FileResult<> outcome = job->outcome();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, "no space left");
  }
  ASSERT_TRUE(held.awaitBegun(3, 5));
  held.end(3, {});
  EXPECT_TRUE(late.outcome());
  EXPECT_EQ(held.pathsSynced().size(), 3U);
}

// Each folder's syncs are its own: a sync of one folder that does not end
// keeps no sync of another folder waiting.
TEST(SharedFolderSyncs, AFolderWaitsForNoOtherFolder) {
  HeldSyncs held;
  job::SharedFolderSyncs syncs(held);
  SyncingJob output(held, syncs, "out");
  ASSERT_TRUE(held.awaitBegun(1, 1));
  SyncingJob archive(held, syncs, "archive");
  ASSERT_TRUE(held.awaitBegun(2, 1));
  held.end(2, {});
  EXPECT_TRUE(archive.outcome());
  held.end(1, {});
  EXPECT_TRUE(output.outcome());
  EXPECT_EQ(held.pathsSynced(), (std::vector<std::string>{"out", "archive"}));
}

}  // namespace
