#pragma once

#include <string_view>

// The words of a job's failure lines: the step's message, and the causes the
// program gives in its own words where the system's message would puzzle an
// operator.
namespace job {

inline constexpr std::string_view kOpenFailure = "error trying to open input file:";
inline constexpr std::string_view kCreateFailure = "error trying to create output file:";
inline constexpr std::string_view kWriteFailure = "error writing output file:";
inline constexpr std::string_view kReadFailure = "error reading input file:";
inline constexpr std::string_view kCloseInputFailure = "error closing input file:";
inline constexpr std::string_view kCloseOutputFailure = "error closing output file:";
inline constexpr std::string_view kMoveFailure = "error moving input file to archive directory:";
inline constexpr std::string_view kPutBackFailure = "error putting back input file:";
inline constexpr std::string_view kSyncFolderFailure = "error syncing directory:";

inline constexpr std::string_view kNotARegularFile = "not a regular file";
inline constexpr std::string_view kIsASymbolicLink = "is a symbolic link";
inline constexpr std::string_view kInUseElsewhere = "in use by another run";
inline constexpr std::string_view kMoreThanOneName = "has more than one name";
inline constexpr std::string_view kAnotherFilesName = "leads to a file of another name";
inline constexpr std::string_view kReplacedWhileOpened = "replaced while it was opened";
inline constexpr std::string_view kChangedWhileConverted = "changed while it was converted";
inline constexpr std::string_view kNothingMoved =
    "nothing moved: the archive name already names this file";

}  // namespace job
