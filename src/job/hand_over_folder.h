#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "os/file_system.h"
#include "os/path_rules.h"
#include "run/job_starter.h"

namespace job {

// A run's DAT files wait on their way to the archive in a folder of the
// run's own inside the source folder, each under its own DAT name: the
// folder's name is the run's tag (letters, digits and a hyphen) and
// kHandOverEnding, a name that only the program makes and no DAT name has.
inline constexpr std::string_view kHandOverEnding = ".archiving";

// A tag that no other run that shares the folders has had or will have: the
// process's number and the time, in hexadecimal digits and a hyphen.
std::string makeRunTag(std::uint64_t processId);

// Whether the name is one that a run gives its folder: hexadecimal digits, a
// hyphen, hexadecimal digits, and the ending.
bool isHandOverFolderName(std::string_view name);

// The DAT name in a name that earlier versions of the program gave a file
// beside its DAT name on the way to the archive, NAME.dat.<tag>.archiving
// (a killed run of such a version may have left one), or none.
std::optional<std::string_view> datNameOfEarlierPrivateName(std::string_view name);

// The last name of a path, by the path rules.
std::string_view lastNameOf(std::string_view path, os::PathStyle style);

// The run's folder: made on the first hand-over, made again where another
// run removed it while it was empty (between two hand-overs, another run's
// put-back cannot tell a live run's empty folder from a killed one's), and
// removed by the run once it is done with it and empty.
class HandOverFolder {
 public:
  // Jobs that make it at once take turns through the starter. The paths by
  // the host's path rules, or by those given (the tests drive the road with
  // POSIX paths on every host).
  HandOverFolder(os::FileSystem& files, const std::string& sourceFolder, std::string_view runTag,
                 run::JobStarter& starter, os::PathStyle style = os::kNativePathStyle);
  HandOverFolder(const HandOverFolder&) = delete;
  HandOverFolder& operator=(const HandOverFolder&) = delete;

  const std::string& path() const { return path_; }
  os::PathStyle style() const { return style_; }
  // Where the DAT file at the path waits in the folder: under its own name.
  std::string placeOf(const std::string& datPath) const;
  // Makes the folder unless this run has made it; `again` makes it even so
  // (it is gone). A name that this run did not make is never taken for it.
  [[nodiscard]] os::FileResult<> make(bool again);
  bool made() const { return made_.load(); }
  // At the end of the run: the folder is synced, and then goes if it is
  // empty; a file left in it (one that could go neither into the archive nor
  // back) stays for the next run, which puts it back. The failure of that
  // sync, if any (the folder then stays too).
  [[nodiscard]] os::FileResult<> finish();

 private:
  os::FileSystem& files_;
  os::PathStyle style_;
  std::string path_;
  run::JobStarter& starter_;
  std::mutex making_;
  std::condition_variable madeOrFailed_;
  bool making_now_ = false;  // a job is making it now
  std::atomic<bool> made_{false};
};

}  // namespace job
