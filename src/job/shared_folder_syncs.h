#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "os/file_system.h"

namespace job {

// The file system of a run's jobs with each folder's syncs shared: a job that
// asks for a folder's sync while another sync of that folder is running waits
// for the next one, which one of the waiting jobs starts for all of them.
// Every job makes the output folder's names durable before its DAT file
// moves; one sync for each of thousands of jobs queued them at the disk one
// after another. A sync makes durable every name made in the folder before it
// started, so one started after all of them asked covers them all.
//
// A sync answers a job only if it started after the job asked: every name
// the job made before asking is covered. A job gets the outcome of the sync
// that covered it, a failure included: after a failed sync the system may
// report the next one as done although what the failed one lost stays lost,
// so no job takes a later sync's success for its own covering one's failure.
// Every other operation goes straight through.
class SharedFolderSyncs final : public os::FileSystem {
 public:
  explicit SharedFolderSyncs(os::FileSystem& files) : files_(files) {}

  os::FileResult<Handle> open(const std::string& path, os::OpenMode mode,
                              os::Waiting waiting) override {
    return files_.open(path, mode, waiting);
  }
  os::FileResult<os::FileStatus> status(Handle handle) override { return files_.status(handle); }
  os::FileResult<os::FileStatus> statusAt(const std::string& path, os::LinkAtName link) override {
    return files_.statusAt(path, link);
  }
  os::FileResult<Handle> duplicate(Handle handle) override { return files_.duplicate(handle); }
  os::LockState tryLock(Handle handle) override { return files_.tryLock(handle); }
  os::FileResult<std::size_t> read(Handle handle, std::span<char> into) override {
    return files_.read(handle, into);
  }
  os::FileResult<std::size_t> write(Handle handle, std::span<const char> bytes) override {
    return files_.write(handle, bytes);
  }
  os::FileResult<> truncate(Handle handle) override { return files_.truncate(handle); }
  os::FileResult<> sync(Handle handle) override { return files_.sync(handle); }
  void startWriteBack(Handle handle, std::uint64_t offset, std::uint64_t length) override {
    files_.startWriteBack(handle, offset, length);
  }
  os::FileResult<> close(Handle handle) override { return files_.close(handle); }
  os::FileResult<> rename(const std::string& from, const std::string& to) override {
    return files_.rename(from, to);
  }
  os::FileResult<> renameNoReplace(const std::string& from, const std::string& to) override {
    return files_.renameNoReplace(from, to);
  }
  os::FileResult<> link(const std::string& from, const std::string& to) override {
    return files_.link(from, to);
  }
  os::FileResult<> remove(const std::string& path) override { return files_.remove(path); }
  os::FileResult<> makeFolder(const std::string& path) override { return files_.makeFolder(path); }
  os::FileResult<> removeFolder(const std::string& path) override {
    return files_.removeFolder(path);
  }
  os::FileResult<> syncFolder(const std::string& path) override;
  util::Result<std::vector<os::FolderEntry>> list(const std::string& path) override {
    return files_.list(path);
  }

  // How many jobs are in a sync of the folder at `path` now, waiting for it
  // or running it.
  [[nodiscard]] std::size_t jobsInSync(const std::string& path);

 private:
  // The outcome of one finished sync, kept until every job it covered has
  // taken it.
  struct Outcome {
    os::FileResult<> result;
    std::size_t takers = 0;
  };
  // One folder's syncs, numbered from 1 in the order they start. The jobs
  // that ask while sync N runs (or before it starts) wait for sync N + 1.
  struct Folder {
    std::uint64_t started = 0;
    std::uint64_t finished = 0;
    bool running = false;
    std::map<std::uint64_t, std::size_t> waiting;  // jobs waiting for each sync
    std::map<std::uint64_t, Outcome> outcomes;
  };

  os::FileResult<> takeOutcome(Folder& folder, std::uint64_t sync);

  os::FileSystem& files_;
  std::mutex guard_;
  std::condition_variable finished_;
  // A folder is found by the path the jobs give; a run syncs a few folders.
  std::map<std::string, Folder, std::less<>> folders_;
};

}  // namespace job
