#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/file_system.h"

namespace job {

// The file system of a run's jobs with the renames taken in turns: one rename
// at a time in each folder, the others waiting in the program. The system
// renames in a folder under the folder's own lock; thousands of jobs that
// hand over at once all want it, and they wait for it spinning in the kernel,
// which took a third of a run's CPU time over 10,000 small files. Waiting
// for a turn here, a job sleeps. Every other operation goes straight through.
//
// A folder's turn is its own, found by the folder's name (the part of `from`
// before its last separator, / or \), so that a rename that takes long in one
// folder never keeps the renames of another folder waiting. The turns are a
// matter of time alone: what each rename does, and what it gives, is the
// system's.
class RenameTurns final : public os::FileSystem {
 public:
  explicit RenameTurns(os::FileSystem& files) : files_(files) {}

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
    const std::lock_guard turn(turnOf(from));
    return files_.rename(from, to);
  }
  os::FileResult<> renameNoReplace(const std::string& from, const std::string& to) override {
    const std::lock_guard turn(turnOf(from));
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
  // A folder's sync waits for the disk: it takes no turn, so that the jobs'
  // syncs go to the disk together.
  os::FileResult<> syncFolder(const std::string& path) override { return files_.syncFolder(path); }
  util::Result<std::vector<os::FolderEntry>> list(const std::string& path) override {
    return files_.list(path);
  }

 private:
  // The turn of the folder that holds `path`; a run renames in a few folders,
  // so the turns stay few.
  std::mutex& turnOf(std::string_view path);

  os::FileSystem& files_;
  std::mutex turnsGuard_;
  std::map<std::string, std::mutex, std::less<>> turns_;
};

}  // namespace job
