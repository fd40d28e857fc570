#pragma once

// Files of a job in memory, with a failure, a refused allocation or a lock
// state to be injected at any step, and a journal of every step taken, in
// order.

#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "convert/job_files.h"
#include "fake_streams.h"

namespace fakes {

class FakeJobFiles final : public convert::JobFiles {
 public:
  // A step that fails: "open lock", "open locked input" (by the path, once
  // the lock is held), "open input" (by the path, where nothing can be
  // locked), "open output", "lock output", "truncate", "close input",
  // "sync", "close output" or "move"; and its error text.
  void failAt(std::string step, std::string errorText) {
    failures_[std::move(step)] = std::move(errorText);
  }
  // A step at which the system refuses memory.
  std::optional<std::string> refuseMemoryAt;

  os::FileLock::State lockState = os::FileLock::State::held;
  os::FileLock::State outputLockState = os::FileLock::State::held;
  // By the time the locked file is opened, its path names another file.
  bool lockedInputMoved = false;
  os::FileIdentity inputIdentity{1, 1};
  std::optional<os::FileSnapshot> inputSnapshot = os::FileSnapshot{{1, 1}, 70, 123};
  std::optional<os::FileIdentity> outputIdentity;

  std::map<std::string, std::string> files;          // path to bytes
  std::vector<std::string> journal;                  // the steps, in order
  std::optional<os::FileSnapshot> movedAsConverted;  // what the move was told

  util::Result<std::unique_ptr<convert::InputLock>> openInputLock(
      const std::string& path) override {
    if (auto failed = failure("open lock")) return std::unexpected(*failed);
    return std::make_unique<Lock>(*this, path);
  }
  util::Result<std::unique_ptr<convert::InputFile>> openInput(const std::string& path) override {
    if (auto failed = failure("open input")) return std::unexpected(*failed);
    return std::make_unique<Input>(*this, files.at(path));
  }
  util::Result<std::unique_ptr<convert::OutputFile>> openOutput(const std::string& path) override {
    if (auto failed = failure("open output")) return std::unexpected(*failed);
    return std::make_unique<Output>(*this, files[path]);
  }
  util::Result<> moveIfUnchanged(const std::string& from, const std::string& to,
                                 const os::FileSnapshot& converted) override {
    if (auto failed = failure("move")) return std::unexpected(*failed);
    movedAsConverted = converted;
    files[to] = files.at(from);
    files.erase(from);
    return {};
  }

 private:
  std::optional<util::Error> failure(const std::string& step) {
    journal.push_back(step);
    if (refuseMemoryAt == step) throw std::bad_alloc();
    auto found = failures_.find(step);
    if (found == failures_.end()) return std::nullopt;
    return util::Error{found->second};
  }

  class Input final : public convert::InputFile {
   public:
    Input(FakeJobFiles& files, std::string content) : files_(files), source_(std::move(content)) {}
    os::ReadOutcome read(std::span<char> into) override { return source_.read(into); }
    std::optional<os::FileSnapshot> snapshot() const override { return files_.inputSnapshot; }
    util::Result<> close() override {
      if (auto failed = files_.failure("close input")) return std::unexpected(*failed);
      return {};
    }

   private:
    FakeJobFiles& files_;
    ScriptedSource source_;
  };

  class Lock final : public convert::InputLock {
   public:
    Lock(FakeJobFiles& files, std::string path) : files_(files), path_(std::move(path)) {}
    ~Lock() override {
      if (held_) files_.journal.push_back("unlock");
    }
    const os::FileIdentity& file() const override { return files_.inputIdentity; }
    os::FileLock::State tryLock() override {
      files_.journal.push_back("lock");
      held_ = files_.lockState == os::FileLock::State::held;
      return files_.lockState;
    }
    util::Result<std::unique_ptr<convert::InputFile>> openForReading() override {
      if (auto failed = files_.failure("open locked input")) return std::unexpected(*failed);
      if (files_.lockedInputMoved) return nullptr;
      return std::make_unique<Input>(files_, files_.files.at(path_));
    }

   private:
    FakeJobFiles& files_;
    std::string path_;
    bool held_ = false;
  };

  class Output final : public convert::OutputFile {
   public:
    Output(FakeJobFiles& files, std::string& content) : files_(files), content_(content) {}
    ~Output() override {
      if (held_) files_.journal.push_back("unlock output");
    }
    os::WriteOutcome write(std::span<const char> bytes) override {
      files_.journal.push_back("write");
      content_.append(bytes.data(), bytes.size());
      return {bytes.size(), std::nullopt};
    }
    std::optional<os::FileIdentity> diskIdentity() const override { return files_.outputIdentity; }
    util::Result<os::FileLock::State> lockAgainstOtherRuns() override {
      if (auto failed = files_.failure("lock output")) return std::unexpected(*failed);
      held_ = files_.outputLockState == os::FileLock::State::held;
      return files_.outputLockState;
    }
    util::Result<> truncate() override {
      if (auto failed = files_.failure("truncate")) return std::unexpected(*failed);
      content_.clear();
      return {};
    }
    util::Result<> sync() override {
      if (auto failed = files_.failure("sync")) return std::unexpected(*failed);
      return {};
    }
    util::Result<> close() override {
      if (auto failed = files_.failure("close output")) return std::unexpected(*failed);
      return {};
    }

   private:
    FakeJobFiles& files_;
    std::string& content_;
    bool held_ = false;
  };

  std::map<std::string, std::string> failures_;
};

}  // namespace fakes
