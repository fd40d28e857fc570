#pragma once

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "os/file.h"

namespace convert {

// Which job of the run works on which file, by file identity, for as long as
// the job lasts. Two names can lead to one file: two paths that a file
// system folding letter case takes for one (a Windows share, vfat), or two
// hard links; only the identity of the opened file shows it. A claim ends
// with its job, so a file that later gets the identity of a deleted one is
// not taken for it.
class IdentityClaims {
 public:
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

  // Claims the file for the job of the DAT file at inputPath, unless another
  // job of the run has it: then gives that job's input path.
  [[nodiscard]] std::expected<Claim, std::string> tryClaim(const os::FileIdentity& file,
                                                           const std::string& inputPath) {
    std::lock_guard lock(mutex_);
    auto [claimed, isNew] = holders_.try_emplace(file, inputPath);
    if (!isNew) return std::unexpected(claimed->second);
    return Claim(*this, file);
  }

  // Claims the file once no other job of the run has it, waiting for that.
  [[nodiscard]] Claim claimInTurn(const os::FileIdentity& file, const std::string& inputPath) {
    std::unique_lock lock(mutex_);
    for (;;) {
      auto [claimed, isNew] = holders_.try_emplace(file, inputPath);
      if (isNew) return Claim(*this, file);
      released_.wait(lock);
    }
  }

 private:
  void release(const os::FileIdentity& file) noexcept {
    {
      std::lock_guard lock(mutex_);
      holders_.erase(file);
    }
    released_.notify_all();
  }

  struct IdentityHash {
    std::size_t operator()(const os::FileIdentity& file) const {
      return std::hash<std::uint64_t>{}(file.index * 31 + file.volume);
    }
  };
  std::mutex mutex_;
  std::condition_variable released_;
  std::unordered_map<os::FileIdentity, std::string, IdentityHash> holders_;
};

// What the jobs of one run share to keep out of each other's way: the DAT
// files they convert (two names of one file take turns) and the CSV files
// they write (the later of two jobs with one CSV file gives way).
struct RunClaims {
  IdentityClaims inputs;
  IdentityClaims outputs;
};

}  // namespace convert
