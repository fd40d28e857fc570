#include "job/taken_by_other_run.h"

#include <string>
#include <vector>

#include "job/hand_over_folder.h"
#include "os/path_rules.h"

namespace job {

namespace {

bool isListedFile(os::FileSystem& files, const std::string& path, const os::FileIdentity& listed) {
  auto named = files.statusAt(path, os::LinkAtName::keep);
  return named && named->kind == os::FileStatus::Kind::ordinary &&
         named->snapshot.identity == listed;
}

// Where another run's job keeps the file on its way to the archive: under its
// DAT name in that run's folder inside the source folder.
std::vector<std::string> handOverPlacesOf(os::FileSystem& files, const std::string& datPath) {
  std::vector<std::string> places;
  const std::string_view name = lastNameOf(datPath, os::kNativePathStyle);
  std::string sourceFolder = datPath.substr(0, datPath.size() - name.size());
  if (!sourceFolder.empty()) sourceFolder.pop_back();  // the separator
  auto entries = files.list(sourceFolder.empty() ? "." : sourceFolder);
  if (!entries) return places;
  for (const os::FolderEntry& entry : *entries) {
    if (!isHandOverFolderName(entry.name)) continue;
    const std::string folder = os::joinPath(sourceFolder, entry.name, os::kNativePathStyle);
    places.push_back(os::joinPath(folder, name, os::kNativePathStyle));
  }
  return places;
}

}  // namespace

bool takenByOtherRun(os::FileSystem& files, const run::ConversionJob& job) {
  return takenByOtherRun(files, job, job.listed);
}

bool takenByOtherRun(os::FileSystem& files, const run::ConversionJob& job,
                     const os::FileIdentity& found) {
  if (found == os::FileIdentity{}) return false;
  if (auto still = files.statusAt(job.inputPath, os::LinkAtName::keep);
      still || still.error().kind != os::FileFault::Kind::gone) {
    return false;  // the name still names something: the failure is its own
  }
  // Looked for in the order of its way (the DAT name, a run's folder, the
  // archive): a file that moves on between two looks is found at the later
  // one, where looking in the archive first misses a file that another run
  // moves there from its folder in between.
  for (const std::string& place : handOverPlacesOf(files, job.inputPath)) {
    if (isListedFile(files, place, found)) return true;
  }
  return isListedFile(files, job.archivePath, found);
}

}  // namespace job
