#pragma once

#include <optional>
#include <string>
#include <vector>

#include "os/file_system.h"
#include "os/path_rules.h"
#include "run/run_settings.h"

namespace job {

// A folder of the run that lies inside the source folder, where whoever
// drops files may rename it and put a symbolic link (on Windows also a
// junction) to any other folder in its place: every later CSV file or move
// would then go there. Its names below the source folder are found once,
// before the first job, and each is looked at again right before a job
// creates its CSV file in the folder or moves its DAT file into it; a link
// among them refuses that step. A folder elsewhere is the operator's own
// and is reached as it is given.
class FolderGuard {
 public:
  FolderGuard() = default;  // guards nothing
  // The paths from the name right below the source folder down to the
  // folder itself, in that order.
  explicit FolderGuard(std::vector<std::string> namesBelowSource)
      : namesBelowSource_(std::move(namesBelowSource)) {}

  // Finds whether the folder lies inside the source folder: whether a folder
  // on the folder's own path, by text, has the source folder's identity.
  static FolderGuard of(os::FileSystem& files, const std::string& folder,
                        const std::string& sourceFolder, os::PathStyle style);

  // The cause that refuses the folder now ("the folder PATH is a symbolic
  // link", or the cause of a look that failed), or none.
  std::optional<std::string> refusal(os::FileSystem& files) const;

 private:
  std::vector<std::string> namesBelowSource_;
};

// The guards of the two folders a job writes into.
struct RunFolders {
  FolderGuard output;
  FolderGuard archive;
};

RunFolders guardFolders(os::FileSystem& files, const run::RunSettings& settings);

}  // namespace job
