#include "job/taken_by_other_run.h"

#include <string>
#include <vector>

#include "job/hand_over.h"

namespace job {

namespace {

bool isListedFile(os::FileSystem& files, const std::string& path, const os::FileIdentity& listed) {
  auto named = files.statusAt(path, os::LinkAtName::keep);
  return named && named->kind == os::FileStatus::Kind::ordinary &&
         named->snapshot.identity == listed;
}

// The names another run may have given the file on its way to the archive:
// its private names beside the DAT name.
std::vector<std::string> handOverPlacesOf(os::FileSystem& files, const std::string& datPath) {
  std::vector<std::string> places;
  const std::size_t nameStart = datPath.find_last_of("/\\") + 1;
  const std::string folder = datPath.substr(0, nameStart);
  const std::string name = datPath.substr(nameStart);
  auto entries = files.list(folder.empty() ? "." : folder.substr(0, folder.size() - 1));
  if (!entries) return places;
  for (const os::FolderEntry& entry : *entries) {
    if (entry.name.starts_with(name + ".") && entry.name.ends_with(kHandOverEnding)) {
      places.push_back(folder + entry.name);
    }
  }
  return places;
}

}  // namespace

bool takenByOtherRun(os::FileSystem& files, const run::ConversionJob& job) {
  if (job.listed == os::FileIdentity{}) return false;
  if (auto still = files.statusAt(job.inputPath, os::LinkAtName::keep);
      still || still.error().kind != os::FileFault::Kind::gone) {
    return false;  // the name still names something: the failure is its own
  }
  if (isListedFile(files, job.archivePath, job.listed)) return true;
  for (const std::string& place : handOverPlacesOf(files, job.inputPath)) {
    if (isListedFile(files, place, job.listed)) return true;
  }
  return false;
}

}  // namespace job
