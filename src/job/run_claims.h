#pragma once

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "os/file_system.h"
#include "run/job_starter.h"

namespace job {

// Which job of the run works on which file, by file identity. Two names can
// lead to one file: two paths that a file system folding letter case takes
// for one (a Windows share, vfat), or two hard links; only the identity of
// the opened file shows it. A file that later gets the identity of a deleted
// one is never taken for it (see the two kinds of claims below).
class IdentityClaims {
 public:
  // Whether the path names the file still, through any link.
  using StillNamed = std::function<bool(const std::string& path, const os::FileIdentity& file)>;

  // Claims that end with their job, for files that jobs only hold while
  // they run (the DAT files); a job waits for its turn through the starter.
  explicit IdentityClaims(run::JobStarter& starter) : starter_(&starter) {}
  // Claims that outlive their job as long as the file they were made for
  // keeps its name, for files that stay behind (the CSV files): a later job
  // must not rewrite the CSV file of an ended one that is still there, yet
  // may take an identity that the system gave again after a deletion.
  explicit IdentityClaims(StillNamed stillNamed) : stillNamed_(std::move(stillNamed)) {}

  // A job's hold on a file; given up when the object ends.
  class Claim {
   public:
    Claim(Claim&& other) noexcept
        : claims_(std::exchange(other.claims_, nullptr)), file_(other.file_) {}
    Claim& operator=(Claim&&) = delete;
    ~Claim() {
      if (claims_ != nullptr) claims_->release(file_);
    }

   private:
    friend class IdentityClaims;
    Claim(IdentityClaims& claims, const os::FileIdentity& file) : claims_(&claims), file_(file) {}

    IdentityClaims* claims_;
    os::FileIdentity file_;
  };

  // Claims the file, found at `path`, for the job of the DAT file at
  // inputPath, unless another job of the run has it: then gives that job's
  // input path.
  [[nodiscard]] std::expected<Claim, std::string> tryClaim(const os::FileIdentity& file,
                                                           const std::string& inputPath,
                                                           const std::string& path) {
    std::unique_lock lock(mutex_);
    for (;;) {
      auto [claimed, isNew] = holders_.try_emplace(file, Holder{inputPath, path, false, ++made_});
      if (isNew) return Claim(*this, file);
      const Holder seen = claimed->second;
      if (!seen.ended) return std::unexpected(seen.inputPath);
      // The name is looked at without the lock, which no other job then waits
      // for while the file system answers; the claim is taken only if nobody
      // took it meanwhile.
      lock.unlock();
      const bool named = stillNamed_(seen.path, file);
      lock.lock();
      auto now = holders_.find(file);
      if (now == holders_.end() || now->second.made != seen.made) continue;
      if (named) return std::unexpected(seen.inputPath);
      now->second = Holder{inputPath, path, false, ++made_};  // the file it stood for is gone
      return Claim(*this, file);
    }
  }

  // Claims the file once no other job of the run has it, waiting for that.
  [[nodiscard]] Claim claimInTurn(const os::FileIdentity& file, const std::string& inputPath) {
    std::unique_lock lock(mutex_);
    starter_->wait(lock, released_, [&] { return !holders_.contains(file); });
    holders_.try_emplace(file, Holder{inputPath, {}, false, ++made_});
    return Claim(*this, file);
  }

 private:
  struct Holder {
    std::string inputPath;
    std::string path;
    bool ended;
    std::uint64_t made;  // which claim of the run it is
  };

  void release(const os::FileIdentity& file) noexcept {
    {
      std::lock_guard lock(mutex_);
      auto found = holders_.find(file);
      if (stillNamed_ != nullptr) {
        found->second.ended = true;
      } else {
        holders_.erase(found);
      }
    }
    released_.notify_all();
  }

  struct IdentityHash {
    std::size_t operator()(const os::FileIdentity& file) const {
      return std::hash<std::uint64_t>{}(file.index * 31 + file.volume);
    }
  };
  StillNamed stillNamed_;
  run::JobStarter* starter_ = nullptr;
  std::uint64_t made_ = 0;
  std::mutex mutex_;
  std::condition_variable released_;
  std::unordered_map<os::FileIdentity, Holder, IdentityHash> holders_;
};

// What the jobs of one run share to keep out of each other's way: the DAT
// files they convert (two names of one file take turns) and the CSV files
// they write (the later of two jobs with one CSV file gives way).
struct RunClaims {
  // A CSV file's claim outlives its job while the name it was made for still
  // leads to the file.
  RunClaims(os::FileSystem& files, run::JobStarter& starter)
      : inputs(starter), outputs([&files](const std::string& path, const os::FileIdentity& file) {
          auto named = files.statusAt(path, os::LinkAtName::follow);
          return named && named->kind == os::FileStatus::Kind::ordinary &&
                 named->snapshot.identity == file;
        }) {}

  IdentityClaims inputs;
  IdentityClaims outputs;
};

}  // namespace job
