#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "os/file.h"

namespace convert {

// The CSV files that the jobs of one run have opened, by file identity. The
// batch run already keeps two jobs from one output path; this catches two
// paths that a file system folding letter case (a Windows share, vfat) takes
// for one file, which only the identity of the opened file shows.
class OutputClaims {
 public:
  // Claims the file for the job of the DAT file at inputPath. Gives the input
  // path of the job that claimed the same file before, if any.
  [[nodiscard]] std::optional<std::string> claim(const os::FileIdentity& file,
                                                 const std::string& inputPath) {
    std::lock_guard lock(mutex_);
    auto [claimed, isNew] = claims_.try_emplace(file, inputPath);
    if (isNew) return std::nullopt;
    return claimed->second;
  }

 private:
  struct IdentityHash {
    std::size_t operator()(const os::FileIdentity& file) const {
      return std::hash<std::uint64_t>{}(file.index * 31 + file.volume);
    }
  };
  std::mutex mutex_;
  std::unordered_map<os::FileIdentity, std::string, IdentityHash> claims_;
};

}  // namespace convert
