#include "job/hand_over.h"

#include <functional>
#include <optional>
#include <vector>

#include "os/path_rules.h"
#include "run/batch_run.h"
#include "util/words.h"

namespace job {

namespace {

using Fault = os::FileFault::Kind;
namespace words = util::words;

// Beside the DAT name, for a file that cannot go back to it: NAME~1.dat,
// NAME~2.dat and so on, tried in turn; the next run converts it.
constexpr int kFreeNamesTried = 100;

// How often a hand-over makes the run's folder again when it finds it gone.
constexpr int kFolderRemakes = 3;

util::Error renameError(const std::string& from, const std::string& to, std::string_view cause) {
  return util::Step{.operation = words::kRename, .path = from, .target = to}.failure(cause);
}

util::Error removeError(const std::string& path, std::string_view cause) {
  return util::Step{.operation = words::kRemove, .path = path}.failure(cause);
}

std::string freeName(const std::string& datPath, int number) {
  const std::size_t dot = datPath.rfind('.');
  return datPath.substr(0, dot) + "~" + std::to_string(number) + datPath.substr(dot);
}

// A rename of a name that only this run uses to a name that is never
// replaced. Where the file system has no such rename, a second name and the
// removal of the first do the same, since nobody else touches the first;
// the second name is on the disk before the first goes (the folders are
// written in any order, and a power cut could keep the removal alone, with
// the file in no folder). A file left at both names (by a kill, or a
// removal that fails twice) is put right by the next run, which finds the
// DAT name already naming it.
[[nodiscard]] os::FileResult<> renameOwnNoReplace(os::FileSystem& files, const std::string& from,
                                                  const std::string& to) {
  auto renamed = files.renameNoReplace(from, to);
  if (renamed || renamed.error().kind != Fault::notSupported) return renamed;
  if (auto linked = files.link(from, to); !linked) return linked;
  const std::string_view name = lastNameOf(to, os::kNativePathStyle);
  std::string folder = to.substr(0, to.size() - name.size());
  if (!folder.empty()) folder.pop_back();  // the separator
  if (auto synced = files.syncFolder(folder.empty() ? "." : folder); !synced) return synced;
  auto removed = files.remove(from);
  // A first name that cannot go leaves the file where it was, not at both
  // names: converted and archived by one, it could come back by the other.
  if (!removed) (void)files.remove(to);
  return removed;
}

// Where a file at a private name went back to: the DAT name, a free name
// beside it, or nowhere (with the refusal).
struct PutBack {
  std::string path;
  std::optional<os::FileFault> refused;
};

bool isSameFile(os::FileSystem& files, const std::string& path, const os::FileIdentity& file) {
  auto named = files.statusAt(path, os::LinkAtName::keep);
  return named && named->kind == os::FileStatus::Kind::ordinary && named->snapshot.identity == file;
}

// What must hold before the file at the waiting name takes a free name
// (given its identity); a failure leaves the file where it is.
using BeforeFreeName = std::function<os::FileResult<>(const os::FileIdentity&)>;

// A name found taken may already name the file itself: a put-back by a
// second name and the removal of the first, cut short by a kill or a power
// cut. Then only the waiting name goes, and the file is converted once,
// under its DAT name. So the file is looked at first: a look that fails
// leaves it where it is (a free name given without knowing the file could
// be a third name of one file, converted twice).
PutBack putBack(os::FileSystem& files, const std::string& waitingPath, const std::string& datPath,
                const BeforeFreeName& beforeFreeName = {}) {
  auto waiting = files.statusAt(waitingPath, os::LinkAtName::keep);
  if (!waiting) return {waitingPath, std::move(waiting.error())};
  const os::FileIdentity file = waiting->snapshot.identity;
  for (int number = 0; number <= kFreeNamesTried; ++number) {
    if (number == 1 && beforeFreeName) {
      if (auto ready = beforeFreeName(file); !ready) return {waitingPath, std::move(ready.error())};
    }
    const std::string target = number == 0 ? datPath : freeName(datPath, number);
    auto renamed = renameOwnNoReplace(files, waitingPath, target);
    if (renamed) return {target, std::nullopt};
    if (renamed.error().kind != Fault::exists) return {waitingPath, renamed.error()};
    // A look at the name taken that fails tells nothing: it may be the file.
    auto there = files.statusAt(target, os::LinkAtName::keep);
    if (!there && there.error().kind != Fault::gone) return {waitingPath, there.error()};
    if (there && there->kind == os::FileStatus::Kind::ordinary &&
        there->snapshot.identity == file) {
      auto removed = files.remove(waitingPath);
      if (!removed) return {waitingPath, removed.error()};
      return {target, std::nullopt};
    }
  }
  return {waitingPath, os::FileFault{Fault::exists, std::string(words::kNoFreeName)}};
}

// The end of a hand-over's line: where the file went, unless to its DAT name.
std::string whereItWent(os::FileSystem& files, const std::string& privatePath,
                        const std::string& datPath, const BeforeFreeName& beforeFreeName = {}) {
  const PutBack back = putBack(files, privatePath, datPath, beforeFreeName);
  if (back.refused) {
    return std::string(words::kLeftAs).append(privatePath).append(words::kUntilNextRun);
  }
  if (back.path != datPath) return std::string(words::kPutBackAs).append(back.path);
  return {};
}

// The DAT file into the run's folder. Where the file system has no rename
// that never replaces, a plain rename does the same: the folder is this
// run's own, and the name in it this job's. A rename that finds a name gone
// while the DAT name is still there found the folder gone (another run's
// put-back removed it while it was empty), and it is made again. The DAT
// name is looked at, not the folder: another job of this run may have made
// the folder again since this rename.
[[nodiscard]] os::FileResult<> takeIntoFolder(os::FileSystem& files, HandOverFolder& folder,
                                              const std::string& datPath,
                                              const std::string& waitingPath) {
  for (int remade = 0;; ++remade) {
    if (auto made = folder.make(remade > 0); !made) return made;
    auto taken = files.renameNoReplace(datPath, waitingPath);
    if (!taken && taken.error().kind == Fault::notSupported)
      taken = files.rename(datPath, waitingPath);
    if (taken || taken.error().kind != Fault::gone || remade == kFolderRemakes) return taken;
    if (!files.statusAt(datPath, os::LinkAtName::keep)) return taken;  // the DAT name is gone
  }
}

// Whether the path names the file converted, unchanged; a look that failed
// for a cause of its own (no descriptor left) is that cause, not a change.
[[nodiscard]] os::FileResult<bool> isConverted(os::FileSystem& files, const std::string& path,
                                               const os::FileSnapshot& converted) {
  auto now = files.statusAt(path, os::LinkAtName::follow);
  if (!now && now.error().kind != Fault::gone) return std::unexpected(std::move(now.error()));
  return now && now->kind == os::FileStatus::Kind::ordinary && now->snapshot == converted;
}

// The names in a folder, as its listing gives them.
util::Result<std::vector<std::string>> namesIn(os::FileSystem& files, const std::string& folder) {
  auto entries = files.list(folder);
  if (!entries) return std::unexpected(std::move(entries.error()));
  std::vector<std::string> names;
  names.reserve(entries->size());
  for (os::FolderEntry& entry : *entries) names.push_back(std::move(entry.name));
  return names;
}

}  // namespace

util::Result<> handOver(os::FileSystem& files, const std::string& datPath,
                        const std::string& archivePath, const os::FileSnapshot& converted,
                        HandOverFolder& folder, os::FileSystem::Handle csv) {
  // The file converted that cannot go back to its DAT name (another file
  // took it meanwhile, a short name included) is converted by the next run
  // under a free name, into that name's CSV file: the CSV file written here
  // would hold its readings a second time, with no DAT file left to write it
  // anew. It is emptied, on the disk before the file takes the free name.
  const BeforeFreeName emptyCsv = [&](const os::FileIdentity& file) -> os::FileResult<> {
    if (file != converted.identity) return {};  // a newcomer: the readings are another file's
    if (auto emptied = files.truncate(csv); !emptied) return emptied;
    return files.sync(csv);
  };
  // A link at the DAT name to its own archive name: the rename would put the
  // link in the archived file's place.
  if (auto archived = files.statusAt(archivePath, os::LinkAtName::follow);
      archived && archived->snapshot.identity == converted.identity) {
    return std::unexpected(renameError(datPath, archivePath, words::kNothingMoved));
  }
  const std::string privatePath = folder.placeOf(datPath);
  if (auto taken = takeIntoFolder(files, folder, datPath, privatePath); !taken) {
    const bool gone = taken.error().kind == Fault::gone;
    return std::unexpected(renameError(
        datPath, archivePath, gone ? words::kChangedWhileConverted : taken.error().message));
  }
  if (auto same = isConverted(files, privatePath, converted); !same || !*same) {
    const std::string cause =
        same ? std::string(words::kChangedWhileConverted) : same.error().message;
    return std::unexpected(renameError(datPath, archivePath,
                                       cause + whereItWent(files, privatePath, datPath, emptyCsv)));
  }
  if (auto moved = files.rename(privatePath, archivePath); !moved) {
    // A name of another archived file (its short name, another letter case).
    const std::string cause = moved.error().kind == Fault::otherName
                                  ? std::string(words::kAnotherFilesName)
                                  : moved.error().message;
    return std::unexpected(renameError(datPath, archivePath,
                                       cause + whereItWent(files, privatePath, datPath, emptyCsv)));
  }
  return {};
}

util::Result<> removeSecondName(os::FileSystem& files, const std::string& datPath,
                                const os::FileSnapshot& archived, HandOverFolder& folder) {
  const std::string privatePath = folder.placeOf(datPath);
  if (auto taken = takeIntoFolder(files, folder, datPath, privatePath); !taken) {
    if (taken.error().kind == Fault::gone) return {};  // the name went meanwhile
    return std::unexpected(removeError(datPath, taken.error().message));
  }
  // A look that fails leaves the file there: the next run's put-back finds
  // it archived and removes that name.
  auto now = files.statusAt(privatePath, os::LinkAtName::keep);
  if (!now) return std::unexpected(removeError(datPath, now.error().message));
  if (now->kind != os::FileStatus::Kind::ordinary || now->snapshot != archived) {
    // Another file took the DAT name meanwhile, or the archived file was
    // written to through it (once swept from the archive): it goes back for
    // the next run, which converts it.
    const std::string where = whereItWent(files, privatePath, datPath);
    if (where.empty()) return {};
    return std::unexpected(
        removeError(datPath, std::string(words::kChangedWhileConverted) + where));
  }
  if (auto removed = files.remove(privatePath); !removed) {
    return std::unexpected(removeError(privatePath, removed.error().message));
  }
  return {};
}

void putBackLeftover(os::FileSystem& files, const std::string& waitingPath,
                     const std::string& datPath, const std::string& archivePath,
                     const run::Diagnostics& diagnostics) {
  // Only ordinary files: a folder or link that someone put there is left
  // alone (a folder would fail every later run at the DAT name).
  auto named = files.statusAt(waitingPath, os::LinkAtName::keep);
  if (!named || named->kind != os::FileStatus::Kind::ordinary) return;
  // A run that is still handing it over holds its lock.
  auto lock = files.open(waitingPath, os::OpenMode::lock, os::Waiting::never);
  if (!lock) return;
  os::OpenHandle held(files, *lock);
  if (files.tryLock(*lock) == os::LockState::heldElsewhere) return;
  // A power cut after the move into the archive may bring back the name the
  // file left: the file went there converted, and its CSV file may be
  // imported already, so only that name goes.
  if (isSameFile(files, archivePath, named->snapshot.identity)) {
    if (auto removed = files.remove(waitingPath); !removed && removed.error().kind != Fault::gone) {
      diagnostics.log.stepLine(
          {.message = words::kPutBackFailure, .operation = words::kRemove, .path = waitingPath},
          removed.error().message);
      diagnostics.numErrors.raise();
    }
    return;
  }
  // The run that had it may have ended its hand-over between this open and
  // the lock: then the name is gone, and nothing is left to put back.
  const PutBack back = putBack(files, waitingPath, datPath);
  if (back.refused && back.refused->kind != Fault::gone) {
    diagnostics.log.stepLine({.message = words::kPutBackFailure,
                              .operation = words::kRename,
                              .path = waitingPath,
                              .target = datPath},
                             back.refused->message);
    diagnostics.numErrors.raise();
  }
}

namespace {

// The DAT files that a run's folder holds, each put back; whether it held any.
// A folder that cannot be listed is one line.
bool putBackFolder(os::FileSystem& files, const std::string& folder,
                   const std::string& sourceFolder, const std::string& archiveFolder,
                   const run::Diagnostics& diagnostics, os::PathStyle style) {
  auto waiting = namesIn(files, folder);
  if (!waiting) {
    diagnostics.log.logLine({words::kPutBackFailure, waiting.error().text});
    diagnostics.numErrors.raise();
    return false;
  }
  bool held = false;
  for (const std::string& datName : *waiting) {
    if (!run::isDatFileName(datName) || os::holdsSeparator(datName, style)) continue;
    putBackLeftover(files, os::joinPath(folder, datName, style),
                    os::joinPath(sourceFolder, datName, style),
                    os::joinPath(archiveFolder, datName, style), diagnostics);
    held = true;
  }
  return held;
}

// The files' DAT names are on the disk before a folder that held them goes:
// a power cut may keep the folder's removal and lose names not synced. After
// a failed sync, one line, the folders stay for the next run. A live run's
// folder keeps the files its locks hold; one emptied between its hand-overs
// is made again by its next one.
void removeEmptied(os::FileSystem& files, const std::string& sourceFolder,
                   const std::vector<std::string>& emptied, bool putBackAny,
                   const run::Diagnostics& diagnostics) {
  if (putBackAny) {
    if (auto synced = files.syncFolder(sourceFolder.empty() ? "." : sourceFolder); !synced) {
      diagnostics.log.stepLine(
          {.message = words::kSyncFolderFailure, .operation = words::kSync, .path = sourceFolder},
          synced.error().message);
      diagnostics.numErrors.raise();
      return;
    }
  }
  // Each folder is synced before it goes, as a run syncs its own: the names
  // that left it (a put-back by its killed run, or by this one) are gone on
  // the disk too, so that its removal cannot take their files with it. A
  // folder whose sync fails stays for the next run.
  for (const std::string& folder : emptied) {
    if (files.syncFolder(folder)) (void)files.removeFolder(folder);
  }
}

}  // namespace

bool putBackLeftovers(os::FileSystem& files, const std::string& sourceFolder,
                      const std::string& archiveFolder, const run::Diagnostics& diagnostics,
                      os::PathStyle style) {
  auto names = namesIn(files, sourceFolder);
  if (!names) return false;  // the run reports it
  bool changed = false;
  std::vector<std::string> emptied;
  bool putBackAny = false;
  for (const std::string& name : *names) {
    // A name with a separator in it was never a name that a run made.
    if (os::holdsSeparator(name, style)) continue;
    if (auto datName = datNameOfEarlierPrivateName(name)) {
      putBackLeftover(files, os::joinPath(sourceFolder, name, style),
                      os::joinPath(sourceFolder, *datName, style),
                      os::joinPath(archiveFolder, *datName, style), diagnostics);
      changed = true;
      continue;
    }
    if (!isHandOverFolderName(name)) continue;
    const std::string folder = os::joinPath(sourceFolder, name, style);
    auto named = files.statusAt(folder, os::LinkAtName::keep);
    if (!named || named->kind != os::FileStatus::Kind::directory) continue;
    if (putBackFolder(files, folder, sourceFolder, archiveFolder, diagnostics, style)) {
      putBackAny = true;
    }
    emptied.push_back(folder);
    changed = true;
  }
  removeEmptied(files, sourceFolder, emptied, putBackAny, diagnostics);
  return changed;
}

}  // namespace job
