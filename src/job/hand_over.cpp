#include "job/hand_over.h"

#include <optional>

#include "job/job_texts.h"

namespace job {

namespace {

util::Error renameError(const std::string& from, const std::string& to, std::string_view cause) {
  return os::operationError("rename", from + " " + to, cause);
}

std::optional<os::FileSnapshot> snapshotAt(os::FileSystem& files, const std::string& path) {
  auto status = files.statusAt(path, os::LinkAtName::follow);
  if (!status || status->kind != os::FileStatus::Kind::ordinary) return std::nullopt;
  return status->snapshot;
}

}  // namespace

util::Result<> handOver(os::FileSystem& files, const std::string& from, const std::string& to,
                        const os::FileSnapshot& converted) {
  if (snapshotAt(files, from) != converted) {
    return std::unexpected(renameError(from, to, kChangedWhileConverted));
  }
  if (auto renamed = files.rename(from, to); !renamed) {
    return std::unexpected(renameError(from, to, renamed.error().message));
  }
  // The check and the rename are two steps: a file that took the name in
  // between has been moved in place of the one converted. It goes back,
  // unless yet another file has the name by now, which is never replaced.
  std::optional<os::FileSnapshot> arrived = snapshotAt(files, to);
  if (!arrived || arrived->identity != converted.identity) {
    (void)files.renameNoReplace(to, from);
    return std::unexpected(renameError(from, to, kChangedWhileConverted));
  }
  // A rename between two names of one file does nothing and succeeds.
  std::optional<os::FileSnapshot> left = snapshotAt(files, from);
  if (left && left->identity == converted.identity) {
    return std::unexpected(renameError(from, to, kNothingMoved));
  }
  return {};
}

}  // namespace job
