#pragma once

#include <string_view>

// Every word the program writes for a person to read: the lines of failures,
// the notices, the usage screen and the option errors. Nothing else in src/
// holds a text that reaches a user (the CSV file's header is the record
// layout's, in convert/csv_layout.h); the manual check reads this file and
// holds every text here to MANUAL.md.
//
// A text with "%s" or "%d" is a format whose placeholders the caller fills;
// a text that begins or ends with a blank is a piece that a line is made of.
namespace util::words {

// The words that open a failure line: which of a job's files, or which folder,
// failed and how. The operation, the path and the cause follow.
inline constexpr std::string_view kOpenFailure = "error trying to open input file:";
inline constexpr std::string_view kCreateFailure = "error trying to create output file:";
inline constexpr std::string_view kWriteFailure = "error writing output file:";
inline constexpr std::string_view kReadFailure = "error reading input file:";
inline constexpr std::string_view kCloseInputFailure = "error closing input file:";
inline constexpr std::string_view kCloseOutputFailure = "error closing output file:";
inline constexpr std::string_view kMoveFailure = "error moving input file to archive directory:";
inline constexpr std::string_view kPutBackFailure = "error putting back input file:";
inline constexpr std::string_view kSyncFolderFailure = "error syncing directory:";

// The operations a failure line names.
inline constexpr std::string_view kOpen = "open";
inline constexpr std::string_view kRead = "read";
inline constexpr std::string_view kWrite = "write";
inline constexpr std::string_view kSync = "sync";
inline constexpr std::string_view kClose = "close";
inline constexpr std::string_view kRename = "rename";
inline constexpr std::string_view kRemove = "remove";
inline constexpr std::string_view kList = "list";
// The steps of a folder's listing after its open: the POSIX reading of its
// entries, and the Windows one in the two names operators already match
// ("Readdir" for a path that names a file, the call's own name for any other
// failure).
inline constexpr std::string_view kReadFolder = "readdir";
inline constexpr std::string_view kReadFileAsFolder = "Readdir";
inline constexpr std::string_view kFindNextFile = "FindNextFile";

// Causes in the program's own words, where the system's would puzzle an
// operator or differ between the systems.
inline constexpr std::string_view kOutOfMemory = "out of memory";
inline constexpr std::string_view kIsADirectory = "is a directory";
inline constexpr std::string_view kNotARegularFile = "not a regular file";
inline constexpr std::string_view kIsASymbolicLink = "is a symbolic link";
inline constexpr std::string_view kInUseElsewhere = "in use by another run";
inline constexpr std::string_view kMoreThanOneName = "has more than one name";
inline constexpr std::string_view kAnotherFilesName = "leads to a file of another name";
inline constexpr std::string_view kReplacedWhileOpened = "replaced while it was opened";
inline constexpr std::string_view kChangedWhileConverted = "changed while it was converted";
inline constexpr std::string_view kNothingMoved =
    "nothing moved: the archive name already names this file";
inline constexpr std::string_view kNoFreeName = "no free name";
inline constexpr std::string_view kNameHoldsSeparator = "name holds a path separator";
inline constexpr std::string_view kShortWrite = "short write";
// "the folder <path> is a symbolic link": a folder on the way to the output
// or archive folder replaced by a link.
inline constexpr std::string_view kTheFolder = "the folder ";
// "also the output file of <input path> in this run"
inline constexpr std::string_view kAlsoOutputOf = "also the output file of ";
inline constexpr std::string_view kInThisRun = " in this run";
// Where a DAT file went that could not go on to the archive: "; left as
// <path> until the next run", "; put back as <path>".
inline constexpr std::string_view kLeftAs = "; left as ";
inline constexpr std::string_view kUntilNextRun = " until the next run";
inline constexpr std::string_view kPutBackAs = "; put back as ";
// "line <number> of <path>: meter-read record has <count> fields, at least
// <needed> are needed"
inline constexpr std::string_view kLine = "line ";
inline constexpr std::string_view kOf = " of ";
inline constexpr std::string_view kRecordHas = ": meter-read record has ";
inline constexpr std::string_view kFieldsAtLeast = " fields, at least ";
inline constexpr std::string_view kAreNeeded = " are needed";

// Fixed texts that the operators' tools already match, kept word for word
// although they speak of things this program does not have (a token, Read
// calls, an int64, winapi): "line reader on <path>: token too long" for a
// line longer than the reader holds, the reading that makes no progress, a
// system error code without a text of its own.
inline constexpr std::string_view kLineReaderOn = "line reader on ";
inline constexpr std::string_view kTokenTooLong = ": token too long";
inline constexpr std::string_view kNoProgress = "multiple Read calls return no data or error";
inline constexpr std::string_view kSystemErrorNumber = "winapi error #";

// The notice of an invalid read timestamp (standard output) and the last line
// of a run in which something failed (standard error).
inline constexpr std::string_view kInvalidDatetimeNotice =
    "%s is an invalid datetime, using current time instead.\n";
inline constexpr std::string_view kTotalErrorsLine = "total errors while processing: %d\n";

// The usage screen: the banner, then each option's name, the kind of its
// value, its help and its default.
inline constexpr std::string_view kUsageOf = "Usage of ";
inline constexpr std::string_view kUsageBanner =
    "A utility that converts Flexible Billing Format DAT files into a CSV format that Morvo can "
    "use to import meter reads.\n";
inline constexpr std::string_view kArchiveOption = "archive";
inline constexpr std::string_view kArchiveHelp =
    "The directory that Flexible Billing Format (FBF) DAT files will be moved to once they have "
    "been processed.";
inline constexpr std::string_view kOutputOption = "output";
inline constexpr std::string_view kOutputHelp =
    "The directory that the output CSV files will be placed into. (defaults to source directory)";
inline constexpr std::string_view kSourceOption = "source";
inline constexpr std::string_view kSourceHelp =
    "The directory that will be searched for Flexible Billing Format (FBF) DAT files to be "
    "processed.";
inline constexpr std::string_view kTimezoneOption = "timezone";
inline constexpr std::string_view kTimezoneHelp =
    "Specifies the timezone as the hours of offset from UTC.";
inline constexpr std::string_view kDefaultSourceFolder = "F:\\Users\\TARVIK\\AMR";
inline constexpr std::string_view kDefaultArchiveFolder = "F:\\Users\\TARVIK\\AMR\\PPSource";
inline constexpr std::string_view kTextValue = "string";
inline constexpr std::string_view kIntegerValue = "int";
inline constexpr std::string_view kDefaultIs = " (default ";
inline constexpr std::string_view kHelpOption = "help";
inline constexpr std::string_view kShortHelpOption = "h";

// The option errors, each followed by the usage screen: "bad flag syntax:
// <argument>", "flag provided but not defined: -<name>", "flag needs an
// argument: -<name>", "invalid value <quoted value> for flag -<name>:
// <cause>", the cause of an integer being "int64: parsing <quoted value>:
// invalid syntax" or "...: value out of range" (fixed texts, like those
// above).
inline constexpr std::string_view kBadFlagSyntax = "bad flag syntax: ";
inline constexpr std::string_view kFlagNotDefined = "flag provided but not defined: -";
inline constexpr std::string_view kFlagNeedsArgument = "flag needs an argument: -";
inline constexpr std::string_view kInvalidValue = "invalid value ";
inline constexpr std::string_view kForFlag = " for flag -";
inline constexpr std::string_view kIntegerParsing = "int64: parsing ";
inline constexpr std::string_view kInvalidSyntax = "invalid syntax";
inline constexpr std::string_view kOutOfRange = "value out of range";

}  // namespace util::words
