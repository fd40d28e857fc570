#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "os/error.h"
#include "os/file_system.h"
#include "run/diagnostics.h"

namespace job {

// The hand-over of a converted DAT file to the archive, in three renames
// that never lose a file, whatever takes the DAT name meanwhile:
// 1. the DAT file goes to a name of this run's own next to it (never
//    replacing anything), where no other program puts a file;
// 2. there it is checked: the file converted, unchanged;
// 3. only then is it renamed into the archive, replacing a file there.
// A file that is not the one converted, or that the archive refuses, goes
// back to its DAT name, or to a free name beside it when the DAT name has
// been taken again, never replacing anything; a run killed on the way leaves
// it at the private name, which the next run puts back first.
//
// The private name: the DAT name, a full stop, the run's tag (letters,
// digits and hyphens) and kHandOverEnding, which no DAT name ends in.
inline constexpr std::string_view kHandOverEnding = ".archiving";

// A tag that no other run that shares the folders has had or will have: the
// process's number and the time, in hexadecimal digits and a hyphen.
std::string makeRunTag(std::uint64_t processId);

// Every error reads "rename DATPATH ARCHIVEPATH: cause", followed by where a
// file was put back when that is not the DAT name.
util::Result<> handOver(os::FileSystem& files, const std::string& datPath,
                        const std::string& archivePath, const os::FileSnapshot& converted,
                        std::string_view runTag);

// Puts back the file at the path when it is a private name that a killed run
// left, unless a run still holds the file. A file that cannot be put back is
// one line, "error putting back input file: rename PATH DATPATH: cause", and
// one raise of the tally; anything else at the path is left alone.
void putBackLeftover(os::FileSystem& files, const std::string& path,
                     const run::Diagnostics& diagnostics);

// Puts back every such file in the source folder, before the run lists it,
// so that the run converts them. A folder that cannot be listed is left to
// the run, which reports it.
void putBackLeftovers(os::FileSystem& files, const std::string& sourceFolder,
                      const run::Diagnostics& diagnostics);

}  // namespace job
