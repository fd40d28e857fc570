#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "job/hand_over_folder.h"
#include "os/file_system.h"
#include "run/diagnostics.h"
#include "util/error.h"

namespace job {

// The hand-over of a converted DAT file to the archive, in three renames
// that never lose a file, whatever takes the DAT name meanwhile:
// 1. the DAT file goes into the run's folder (HandOverFolder), under its own
//    name (never replacing anything), where no other program puts a file;
// 2. there it is checked: the file converted, unchanged;
// 3. only then is it renamed into the archive, replacing a file there.
// A file that is not the one converted, or that the archive refuses, goes
// back to its DAT name, or to a free name beside it when the DAT name has
// been taken again, never replacing anything; a run killed on the way leaves
// it in the run's folder, and the next run puts it back first. The file
// converted (changed since, or refused) goes to a free name only once its
// CSV file, written through `csv`, is emptied and synced: the next run
// writes its readings into the free name's CSV file.

// Every error reads "rename DATPATH ARCHIVEPATH: cause", followed by where a
// file was put back when that is not the DAT name.
util::Result<> handOver(os::FileSystem& files, const std::string& datPath,
                        const std::string& archivePath, const os::FileSnapshot& converted,
                        HandOverFolder& folder, os::FileSystem::Handle csv);

// Removes a DAT name that is a second name of the archived file, through
// the run's folder, where nobody else puts a file: only that file, as it was
// when found archived, loses the name; a file that took the DAT name
// meanwhile, or that file changed since (written to through the DAT name,
// with readings of its own), goes back to it. Errors read "remove PATH:
// cause".
[[nodiscard]] util::Result<> removeSecondName(os::FileSystem& files, const std::string& datPath,
                                              const os::FileSnapshot& archived,
                                              HandOverFolder& folder);

// Puts back the file at `waitingPath` (in a killed run's folder) to
// `datPath`, unless it is no ordinary file or a run still holds it; a file
// that is already the one at `archivePath` (a power cut kept both names)
// only loses the waiting name. A file that cannot be put back is one line,
// "error putting back input file: rename WAITINGPATH DATPATH: cause", and
// one raise of the tally.
void putBackLeftover(os::FileSystem& files, const std::string& waitingPath,
                     const std::string& datPath, const std::string& archivePath,
                     const run::Diagnostics& diagnostics);

// Puts back every DAT file that the runs' folders in the source folder hold
// (and every file that an earlier version's killed run left beside its DAT
// name, datNameOfEarlierPrivateName)
// (the folders of killed runs, and of live runs between their hand-overs,
// whose files their locks keep), before the run lists the source folder, so
// that the run converts them; then, once the source folder is synced,
// removes each such folder that is empty. Only folders named as a run names
// its folder are looked into, and in them only ordinary files with DAT names
// are taken. A folder that cannot be listed, and a failed sync, is one line
// and one raise of the tally. Whether any name in the source folder changed.
bool putBackLeftovers(os::FileSystem& files, const std::string& sourceFolder,
                      const std::string& archiveFolder, const run::Diagnostics& diagnostics,
                      os::PathStyle style = os::kNativePathStyle);

}  // namespace job
