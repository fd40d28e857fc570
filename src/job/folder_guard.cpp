#include "job/folder_guard.h"

#include <algorithm>

#include "util/words.h"

namespace job {

namespace {

// The folder that holds the path, by text; none where the text goes no
// higher (a root, or a relative path that already climbs out of the current
// folder).
std::optional<std::string> parentOf(const std::string& path, os::PathStyle style) {
  if (path == ".." || path.ends_with("/..") || path.ends_with("\\..")) return std::nullopt;
  std::string parent = os::joinPath(path, "..", style);
  if (parent == path) return std::nullopt;
  return parent;
}

std::optional<os::FileIdentity> folderIdentity(os::FileSystem& files, const std::string& path) {
  auto status = files.statusAt(path, os::LinkAtName::follow);
  if (!status || status->kind != os::FileStatus::Kind::directory) return std::nullopt;
  return status->snapshot.identity;
}

}  // namespace

FolderGuard FolderGuard::of(os::FileSystem& files, const std::string& folder,
                            const std::string& sourceFolder, os::PathStyle style) {
  const std::optional<os::FileIdentity> source = folderIdentity(files, sourceFolder);
  if (!source) return {};
  std::vector<std::string> below{os::cleanPath(folder, style)};
  // No folder is nested deeper than this; the bound only keeps a text that
  // never reaches its top from being walked for ever.
  constexpr std::size_t kDeepest = 512;
  for (auto above = parentOf(below.back(), style); above && below.size() < kDeepest;
       above = parentOf(*above, style)) {
    if (folderIdentity(files, *above) == source) {
      std::ranges::reverse(below);
      return FolderGuard(std::move(below));
    }
    below.push_back(*above);
  }
  return {};
}

std::optional<std::string> FolderGuard::refusal(os::FileSystem& files) const {
  for (const std::string& path : namesBelowSource_) {
    auto named = files.statusAt(path, os::LinkAtName::keep);
    // A folder that is missing, or a file, fails the step with the system's
    // own cause.
    if (!named && named.error().kind == os::FileFault::Kind::gone) return std::nullopt;
    if (!named) return named.error().message;
    if (named->kind == os::FileStatus::Kind::symbolicLink) {
      return std::string(util::words::kTheFolder)
          .append(path)
          .append(" ")
          .append(util::words::kIsASymbolicLink);
    }
  }
  return std::nullopt;
}

RunFolders guardFolders(os::FileSystem& files, const run::RunSettings& settings) {
  const os::PathStyle style = os::kNativePathStyle;
  return {FolderGuard::of(files, settings.outputFolder, settings.sourceFolder, style),
          FolderGuard::of(files, settings.archiveFolder, settings.sourceFolder, style)};
}

}  // namespace job
