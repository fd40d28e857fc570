#include "job/hand_over.h"

#include <charconv>
#include <chrono>
#include <optional>

#include "job/job_texts.h"
#include "os/path_rules.h"
#include "run/batch_run.h"

namespace job {

namespace {

using Fault = os::FileFault::Kind;

// Beside the DAT name, for a file that cannot go back to it: NAME~1.dat,
// NAME~2.dat and so on, tried in turn; the next run converts it.
constexpr int kFreeNamesTried = 100;

// The most bytes of one name that every file system the program runs on
// takes (Windows counts UTF-16 units, never more than the UTF-8 bytes).
constexpr std::size_t kLongestName = 255;

util::Error renameError(const std::string& from, const std::string& to, std::string_view cause) {
  return os::operationError("rename", from + " " + to, cause);
}

std::string freeName(const std::string& datPath, int number) {
  const std::size_t dot = datPath.rfind('.');
  return datPath.substr(0, dot) + "~" + std::to_string(number) + datPath.substr(dot);
}

// A rename of a name that only this run uses to a name that is never
// replaced. Where the file system has no such rename, a second name and the
// removal of the first do the same, since nobody else touches the first.
os::FileResult<> renameOwnNoReplace(os::FileSystem& files, const std::string& from,
                                    const std::string& to) {
  auto renamed = files.renameNoReplace(from, to);
  if (renamed || renamed.error().kind != Fault::notSupported) return renamed;
  if (auto linked = files.link(from, to); !linked) return linked;
  return files.remove(from);
}

// Where a file at a private name went back to: the DAT name, a free name
// beside it, or nowhere (with the refusal).
struct PutBack {
  std::string path;
  std::optional<os::FileFault> refused;
};

PutBack putBack(os::FileSystem& files, const std::string& privatePath, const std::string& datPath) {
  for (int number = 0; number <= kFreeNamesTried; ++number) {
    const std::string target = number == 0 ? datPath : freeName(datPath, number);
    auto renamed = renameOwnNoReplace(files, privatePath, target);
    if (renamed) return {target, std::nullopt};
    if (renamed.error().kind != Fault::exists) return {privatePath, renamed.error()};
  }
  return {privatePath, os::FileFault{Fault::exists, "no free name"}};
}

// The end of a hand-over's line: where the file went, unless to its DAT name.
std::string whereItWent(os::FileSystem& files, const std::string& privatePath,
                        const std::string& datPath) {
  const PutBack back = putBack(files, privatePath, datPath);
  if (back.refused) return "; left as " + privatePath + " until the next run";
  if (back.path != datPath) return "; put back as " + back.path;
  return {};
}

// The DAT name and the ending, within the longest name a file may have.
// A name too long for both is cut (between characters) and marked as a DAT
// name of its own, NAME~.dat: the job still puts the file back under its
// full name, and only a killed run's file comes back under the cut one.
std::string privatePathOf(const std::string& datPath, std::string_view runTag) {
  const std::string ending = "." + std::string(runTag) + std::string(kHandOverEnding);
  const std::size_t nameStart = datPath.find_last_of("/\\") + 1;  // 0 with no folder
  if (datPath.size() - nameStart + ending.size() <= kLongestName) return datPath + ending;
  constexpr std::string_view kCutMark = "~.dat";
  std::size_t cut = nameStart + kLongestName - ending.size() - kCutMark.size();
  // Not inside a character: its continuation bytes are 10xxxxxx.
  while (cut > nameStart && (static_cast<unsigned char>(datPath[cut]) & 0xC0) == 0x80) --cut;
  return datPath.substr(0, cut) + std::string(kCutMark) + ending;
}

bool isConverted(os::FileSystem& files, const std::string& path,
                 const os::FileSnapshot& converted) {
  auto now = files.statusAt(path, os::LinkAtName::follow);
  return now && now->kind == os::FileStatus::Kind::ordinary && now->snapshot == converted;
}

std::string hexadecimal(std::uint64_t value) {
  char digits[16];
  return {digits, std::to_chars(digits, digits + sizeof digits, value, 16).ptr};
}

}  // namespace

std::string makeRunTag(std::uint64_t processId) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  return hexadecimal(processId) + "-" + hexadecimal(static_cast<std::uint64_t>(nanoseconds));
}

util::Result<> handOver(os::FileSystem& files, const std::string& datPath,
                        const std::string& archivePath, const os::FileSnapshot& converted,
                        std::string_view runTag) {
  // A link at the DAT name to its own archive name: the rename would put the
  // link in the archived file's place.
  if (auto archived = files.statusAt(archivePath, os::LinkAtName::follow);
      archived && archived->snapshot.identity == converted.identity) {
    return std::unexpected(renameError(datPath, archivePath, kNothingMoved));
  }
  const std::string privatePath = privatePathOf(datPath, runTag);
  auto taken = files.renameNoReplace(datPath, privatePath);
  // The private name is this run's alone, so a plain rename to it replaces
  // nothing where the file system has no rename that never replaces.
  if (!taken && taken.error().kind == Fault::notSupported)
    taken = files.rename(datPath, privatePath);
  if (!taken) {
    const bool gone = taken.error().kind == Fault::gone;
    return std::unexpected(
        renameError(datPath, archivePath, gone ? kChangedWhileConverted : taken.error().message));
  }
  if (!isConverted(files, privatePath, converted)) {
    return std::unexpected(renameError(
        datPath, archivePath,
        std::string(kChangedWhileConverted) + whereItWent(files, privatePath, datPath)));
  }
  if (auto moved = files.rename(privatePath, archivePath); !moved) {
    return std::unexpected(renameError(
        datPath, archivePath, moved.error().message + whereItWent(files, privatePath, datPath)));
  }
  return {};
}

void putBackLeftover(os::FileSystem& files, const std::string& path,
                     const run::Diagnostics& diagnostics) {
  if (!path.ends_with(kHandOverEnding)) return;
  const std::string_view kept =
      std::string_view(path).substr(0, path.size() - kHandOverEnding.size());
  const std::size_t tag = kept.rfind('.');
  if (tag == std::string_view::npos) return;
  const std::string datPath(kept.substr(0, tag));
  if (!run::isDatFileName(datPath)) return;
  // A run that is still handing it over holds its lock.
  auto lock = files.open(path, os::OpenMode::lock, os::Waiting::never);
  if (!lock) return;
  os::OpenHandle held(files, *lock);
  if (files.tryLock(*lock) == os::LockState::heldElsewhere) return;
  // The run that had it may have ended its hand-over between this open and
  // the lock: then the name is gone, and nothing is left to put back.
  const PutBack back = putBack(files, path, datPath);
  if (back.refused && back.refused->kind != Fault::gone) {
    diagnostics.log.logLine(
        {kPutBackFailure, renameError(path, datPath, back.refused->message).text});
    diagnostics.numErrors.raise();
  }
}

void putBackLeftovers(os::FileSystem& files, const std::string& sourceFolder,
                      const run::Diagnostics& diagnostics) {
  auto entries = files.list(sourceFolder);
  if (!entries) return;
  for (const os::FolderEntry& entry : *entries) {
    if (entry.name.ends_with(kHandOverEnding)) {
      putBackLeftover(files, os::joinPath(sourceFolder, entry.name, os::kNativePathStyle),
                      diagnostics);
    }
  }
}

}  // namespace job
