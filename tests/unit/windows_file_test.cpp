#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "os/file.h"
#include "os/windows/system_message.h"
#include "windows_scratch_folder.h"

namespace {

using os::File;
using os::ReadOutcome;
using os::windows::systemMessage;

std::string readAll(File& file) {
  std::string content;
  std::array<char, 7> buffer{};
  for (;;) {
    ReadOutcome outcome = file.read(buffer);
    content.append(buffer.data(), outcome.count);
    if (outcome.status == ReadOutcome::Status::endOfFile) return content;
    if (outcome.status == ReadOutcome::Status::failure)
      return "<failed: " + outcome.error.text + ">";
  }
}

void writeText(File& file, std::string_view text) {
  os::WriteOutcome outcome = file.write(text);
  ASSERT_FALSE(outcome.failure) << outcome.failure->text;
  ASSERT_EQ(outcome.count, text.size());
}

// A path of more than MAX_PATH characters, in plain form, whose folders exist.
std::string makeLongFolder(const scratch::Folder& base) {
  std::string path = base.path();
  while (path.size() < 300) {
    path += "\\" + std::string(60, 'f');
    scratch::makeFolder(path);
  }
  return path;
}

TEST(WindowsFile, WrittenBytesAreReadBackUntilTheEnd) {
  scratch::Folder folder;
  const std::string path = folder / "R1.csv";
  {
    auto file = File::openForWriting(path);
    ASSERT_TRUE(file) << file.error().text;
    writeText(*file, "header\r\nrow 1,2\r\n");
    writeText(*file, "");
    ASSERT_TRUE(file->close());
  }
  auto file = File::openForReading(path);
  ASSERT_TRUE(file) << file.error().text;
  EXPECT_EQ(readAll(*file), "header\r\nrow 1,2\r\n");
  std::array<char, 4> buffer{};
  ReadOutcome again = file->read(buffer);
  EXPECT_EQ(again.status, ReadOutcome::Status::endOfFile);
  EXPECT_EQ(again.count, 0u);
  EXPECT_TRUE(file->close());
}

TEST(WindowsFile, OpeningKeepsAnExistingFileUntilItIsTruncated) {
  scratch::Folder folder;
  const std::string path = folder / "R1.csv";
  ASSERT_TRUE(scratch::writeWhole(path, "old content that must go"));
  auto file = File::openForWriting(path);
  ASSERT_TRUE(file) << file.error().text;
  EXPECT_EQ(scratch::readWhole(path), "old content that must go");
  ASSERT_TRUE(file->truncate());
  writeText(*file, "new");
  ASSERT_TRUE(file->close());
  EXPECT_EQ(scratch::readWhole(path), "new");

  auto fresh = File::openForWriting(folder / "fresh.csv");
  ASSERT_TRUE(fresh);
  ASSERT_TRUE(fresh->close());
  DWORD attributes = GetFileAttributesW(scratch::extended(folder / "fresh.csv").c_str());
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
            0u);
}

TEST(WindowsFile, SyncForcesADiskFileAndPassesOverADevice) {
  scratch::Folder folder;
  const std::string path = folder / "R1.csv";
  auto file = File::openForWriting(path);
  ASSERT_TRUE(file) << file.error().text;
  writeText(*file, "header\r\n");
  auto synced = file->sync();
  EXPECT_TRUE(synced) << synced.error().text;
  writeText(*file, "row\r\n");
  ASSERT_TRUE(file->close());
  EXPECT_EQ(scratch::readWhole(path), "header\r\nrow\r\n");

  // NUL takes every byte and holds none: nothing to empty, force or name.
  auto device = File::openForWriting("\\\\.\\NUL");
  ASSERT_TRUE(device) << device.error().text;
  auto emptied = device->truncate();
  EXPECT_TRUE(emptied) << emptied.error().text;
  writeText(*device, "header\r\n");
  auto deviceSynced = device->sync();
  EXPECT_TRUE(deviceSynced) << deviceSynced.error().text;
  EXPECT_FALSE(device->diskIdentity());
  EXPECT_FALSE(device->snapshot());
  EXPECT_TRUE(device->close());
}

TEST(WindowsFile, SyncFailureNamesThePath) {
  scratch::Folder folder;
  const std::string path = folder / "R1.DAT";
  ASSERT_TRUE(scratch::writeWhole(path, "RD|1"));
  // The system refuses to flush a handle that may only read.
  auto file = File::openForReading(path);
  ASSERT_TRUE(file) << file.error().text;
  auto synced = file->sync();
  ASSERT_FALSE(synced);
  EXPECT_EQ(synced.error().text, "sync " + path + ": " + systemMessage(ERROR_ACCESS_DENIED));
}

TEST(WindowsFile, DiskIdentityIsOneForOneFileWhateverItsName) {
  scratch::Folder folder;
  ASSERT_TRUE(scratch::makeFolder(folder / "PPSource"));
  auto output = File::openForWriting(folder / "R1.csv");
  auto sameFile = File::openForWriting(folder / "r1.CSV");  // names are looked up in any case
  auto otherFile = File::openForWriting(folder / "R2.csv");
  ASSERT_TRUE(output && sameFile && otherFile);
  std::optional<os::FileIdentity> identity = output->diskIdentity();
  ASSERT_TRUE(identity);
  EXPECT_EQ(sameFile->diskIdentity(), identity);
  EXPECT_NE(otherFile->diskIdentity(), identity);
  ASSERT_TRUE(output->close() && sameFile->close());

  // A moved file keeps its identity.
  ASSERT_TRUE(scratch::rename(folder / "R1.csv", folder / "PPSource\\R1.csv"));
  auto moved = File::openForReading(folder / "PPSource\\R1.csv");
  ASSERT_TRUE(moved) << moved.error().text;
  EXPECT_EQ(moved->diskIdentity(), identity);
}

TEST(WindowsFile, OpenFailuresNameThePathAsGiven) {
  scratch::Folder folder;
  ASSERT_TRUE(scratch::makeFolder(folder / "sub.dat"));
  const std::string missingFile = folder / "missing.dat";
  const std::string missingFolder = folder / "nowhere\\R1.csv";
  const std::string slashed = folder.path() + "/nowhere/R1.csv";
  const std::string aFolder = folder / "sub.dat";

  struct Case {
    const char* what;
    util::Result<File> result;
    std::string expected;
  };
  Case cases[] = {
      {"read missing file", File::openForReading(missingFile),
       "open " + missingFile + ": " + systemMessage(ERROR_FILE_NOT_FOUND)},
      {"create in missing folder", File::openForWriting(missingFolder),
       "open " + missingFolder + ": " + systemMessage(ERROR_PATH_NOT_FOUND)},
      {"create with slashes", File::openForWriting(slashed),
       "open " + slashed + ": " + systemMessage(ERROR_PATH_NOT_FOUND)},
      {"read a folder", File::openForReading(aFolder), "open " + aFolder + ": is a directory"},
      {"create over a folder", File::openForWriting(aFolder),
       "open " + aFolder + ": is a directory"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.result);
    EXPECT_EQ(c.result.error().text, c.expected);
  }
  EXPECT_FALSE(scratch::exists(missingFile));
}

// The file opened for reading once its identity is checked again.
util::Result<File> openForReadingIfStillTheFile(const std::string& path) {
  auto first = File::openForReading(path);
  if (!first) return std::unexpected(first.error());
  const std::optional<os::FileIdentity> identity = first->diskIdentity();
  if (!identity) return std::unexpected(util::Error{"<no identity>"});
  auto again = File::openForReadingIfStill(path, *identity);
  if (!again) return std::unexpected(again.error());
  if (!*again) return std::unexpected(util::Error{"<not the same file>"});
  return std::move(**again);
}

TEST(WindowsFile, OthersMayReadAndWriteButNotDeleteOrRenameAnOpenFile) {
  scratch::Folder folder;
  const std::string input = folder / "R1.DAT";
  const std::string output = folder / "R1.csv";
  const std::wstring moved = scratch::extended(folder / "moved");

  const struct {
    const char* what;
    const std::string& path;
    util::Result<File> (*open)(const std::string&);
  } opens[] = {
      {"open for reading", input, File::openForReading},
      {"open for reading if still the file", input, openForReadingIfStillTheFile},
      {"open for writing", output, File::openForWriting},
  };
  for (const auto& item : opens) {
    SCOPED_TRACE(item.what);
    const std::string& path = item.path;
    if (path == input) {
      ASSERT_TRUE(scratch::writeWhole(input, "RD|1"));  // deleted at the end of the last turn
    }
    auto file = item.open(path);
    ASSERT_TRUE(file) << file.error().text;
    std::wstring wide = scratch::extended(path);

    HANDLE other = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(other, INVALID_HANDLE_VALUE) << "another program cannot read and write it";
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);

    EXPECT_FALSE(DeleteFileW(wide.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(MoveFileExW(wide.c_str(), moved.c_str(), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));

    ASSERT_TRUE(file->close());
    EXPECT_TRUE(DeleteFileW(wide.c_str())) << "closing must give the file free";
  }
}

// The path opened again for reading once it was locked (the lock's identity
// is that of a first open): the file itself, or none when the path has lost
// it; anything else is a failure.
TEST(WindowsFile, OpenForReadingIfStillOpensOnlyTheSameFile) {
  using Change = void (*)(const scratch::Folder& folder);
  auto moveAway = [](const scratch::Folder& folder) {
    ASSERT_TRUE(scratch::rename(folder / "R1.DAT", folder / "R1.AWAY"));
  };
  const struct {
    const char* what;
    Change change;
    const char* opened;    // the name opened again
    std::string expected;  // the bytes read, or "<none>"
  } cases[] = {
      {"unchanged", [](const scratch::Folder&) {}, "R1.DAT", "RD|first"},
      {"moved away", moveAway, "R1.DAT", "<none>"},
      {"replaced by a newcomer",
       [](const scratch::Folder& folder) {
         ASSERT_TRUE(scratch::rename(folder / "R1.DAT", folder / "R1.AWAY"));
         ASSERT_TRUE(scratch::writeWhole(folder / "R1.DAT", "RD|newcomer"));
       },
       "R1.DAT", "<none>"},
      {"replaced by a folder",
       [](const scratch::Folder& folder) {
         ASSERT_TRUE(scratch::rename(folder / "R1.DAT", folder / "R1.AWAY"));
         ASSERT_TRUE(scratch::makeFolder(folder / "R1.DAT"));
       },
       "R1.DAT", "<none>"},
      {"in a folder that is gone", moveAway, "gone\\R1.DAT", "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch::Folder folder;
    ASSERT_TRUE(scratch::writeWhole(folder / "R1.DAT", "RD|first"));
    const std::optional<os::FileIdentity> identity =
        File::openForReading(folder / "R1.DAT")->diskIdentity();
    ASSERT_TRUE(identity);
    c.change(folder);
    auto file = File::openForReadingIfStill(folder / c.opened, *identity);
    ASSERT_TRUE(file) << file.error().text;
    EXPECT_EQ(*file ? readAll(**file) : "<none>", c.expected);
  }

  // Another program holds the file open and shares nothing.
  scratch::Folder folder;
  const std::string path = folder / "R1.DAT";
  ASSERT_TRUE(scratch::writeWhole(path, "RD|first"));
  const std::optional<os::FileIdentity> identity = File::openForReading(path)->diskIdentity();
  ASSERT_TRUE(identity);
  HANDLE exclusive = CreateFileW(scratch::extended(path).c_str(), GENERIC_READ, 0, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  auto refused = File::openForReadingIfStill(path, *identity);
  CloseHandle(exclusive);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "open " + path + ": " + systemMessage(ERROR_SHARING_VIOLATION));
}

// Windows refuses these paths unless they reach it in extended-length form;
// Wine takes them in any form.
TEST(WindowsFile, PathsLongerThanMaxPathWork) {
  scratch::Folder folder;
  const std::string longFolder = makeLongFolder(folder);
  ASSERT_TRUE(scratch::makeFolder(longFolder + "\\PPSource"));
  const std::string input = longFolder + "\\R1.DAT";
  const std::string output = longFolder + "\\R1.csv";
  const std::string archive = longFolder + "\\PPSource\\R1.DAT";
  ASSERT_GT(input.size(), static_cast<std::size_t>(MAX_PATH));
  ASSERT_TRUE(scratch::writeWhole(input, "RD|1"));

  auto reading = File::openForReading(input);
  ASSERT_TRUE(reading) << reading.error().text;
  EXPECT_EQ(readAll(*reading), "RD|1");
  ASSERT_TRUE(reading->close());

  auto writing = File::openForWriting(output);
  ASSERT_TRUE(writing) << writing.error().text;
  writeText(*writing, "csv");
  ASSERT_TRUE(writing->close());
  EXPECT_EQ(scratch::readWhole(output), "csv");

  const std::optional<os::FileSnapshot> snapshot = File::openForReading(input)->snapshot();
  ASSERT_TRUE(snapshot);
  ASSERT_TRUE(os::moveFileIfUnchanged(input, archive, *snapshot));
  EXPECT_EQ(scratch::readWhole(archive), "RD|1");

  auto missing = File::openForReading(input);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "open " + input + ": " + systemMessage(ERROR_FILE_NOT_FOUND));
}

TEST(WindowsFile, RelativePathsAreTakenFromTheCurrentFolder) {
  scratch::Folder folder;
  ASSERT_TRUE(scratch::writeWhole(folder / "R1.DAT", "relative"));
  ASSERT_TRUE(scratch::writeWhole(folder / "nul.dat", "no device"));
  wchar_t previous[MAX_PATH + 1];
  GetCurrentDirectoryW(MAX_PATH + 1, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(os::windows::wideFromUtf8(folder.path()).c_str()));
  auto file = File::openForReading("R1.DAT");
  auto deviceName = File::openForReading("nul.dat");
  auto missing = File::openForReading(".\\none.DAT");
  SetCurrentDirectoryW(previous);

  ASSERT_TRUE(file) << file.error().text;
  EXPECT_EQ(readAll(*file), "relative");
  ASSERT_TRUE(deviceName) << deviceName.error().text;
  EXPECT_EQ(readAll(*deviceName), "no device");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "open .\\none.DAT: " + systemMessage(ERROR_FILE_NOT_FOUND));
}

// Appends to a file as another program would, through a handle of its own.
bool appendBytes(const std::string& path, std::string_view bytes) {
  HANDLE file = CreateFileW(scratch::extended(path).c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}

// Sets a file's last write time, in the system's units.
bool setLastWritten(const std::string& path, std::int64_t time) {
  HANDLE file = CreateFileW(scratch::extended(path).c_str(), FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  FILETIME when{static_cast<DWORD>(time),
                static_cast<DWORD>(static_cast<std::uint64_t>(time) >> 32)};
  BOOL ok = SetFileTime(file, nullptr, nullptr, &when);
  CloseHandle(file);
  return ok != FALSE;
}

std::int64_t lastWrittenOf(const std::string& path) {
  auto file = File::openForReading(path);
  if (!file) return -1;
  std::optional<os::FileSnapshot> snapshot = file->snapshot();
  return snapshot ? snapshot->lastWritten : -1;
}

constexpr std::int64_t kOneSecond = 10'000'000;  // in the system's 100 ns units

// A writer that adds bytes while the file keeps its old time, and one that
// rewrites bytes in place at a later time: each change shows on its own.
void appendKeepingTheTime(const std::string& path) {
  const std::int64_t before = lastWrittenOf(path);
  ASSERT_TRUE(appendBytes(path, "RD|late\r\n"));
  ASSERT_TRUE(setLastWritten(path, before));
}

void rewriteInPlaceLater(const std::string& path) {
  const std::int64_t before = lastWrittenOf(path);
  HANDLE file = CreateFileW(scratch::extended(path).c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, "XX", 2, &written, nullptr));
  CloseHandle(file);
  ASSERT_TRUE(setLastWritten(path, before + kOneSecond));
}

std::string differences(const os::FileSnapshot& before, const os::FileSnapshot& after) {
  std::string text;
  if (before.identity != after.identity) text += "identity ";
  if (before.size != after.size) text += "size ";
  if (before.lastWritten != after.lastWritten) text += "lastWritten ";
  return text;
}

TEST(WindowsFile, ASnapshotShowsAFileWrittenSinceAsChanged) {
  using Change = void (*)(const std::string& path);
  const struct {
    const char* what;
    Change change;
    std::string expected;
  } cases[] = {
      {"nothing done", [](const std::string&) {}, ""},
      {"bytes added at the old time", appendKeepingTheTime, "size "},
      {"bytes rewritten in place later", rewriteInPlaceLater, "lastWritten "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch::Folder folder;
    const std::string path = folder / "R1.DAT";
    ASSERT_TRUE(scratch::writeWhole(path, "RD|1\r\nRD|2\r\n"));
    auto reading = File::openForReading(path);
    ASSERT_TRUE(reading) << reading.error().text;
    const std::optional<os::FileSnapshot> before = reading->snapshot();
    ASSERT_TRUE(before);
    EXPECT_EQ(before->size, 12u);
    EXPECT_EQ(before->identity, reading->diskIdentity());
    c.change(path);
    const std::optional<os::FileSnapshot> after = reading->snapshot();
    ASSERT_TRUE(after);
    EXPECT_EQ(differences(*before, *after), c.expected);
    // The handle shows what any later open of the file shows.
    EXPECT_EQ(File::openForReading(path)->snapshot(), after);
  }
}

// What a move left: the failure's cause (or "moved"), and the bytes at both
// names.
struct MoveResult {
  std::string cause;
  std::string atSource;
  std::string atArchive;
  bool operator==(const MoveResult&) const = default;
};

void PrintTo(const MoveResult& result, std::ostream* out) {
  *out << "{" << result.cause << " | source: " << result.atSource
       << " | archive: " << result.atArchive << "}";
}

TEST(WindowsFile, MoveIfUnchangedMovesOnlyTheFileConvertedAsItWas) {
  const std::string converted = "RD|converted\r\n";
  const std::string older = "older archived copy";
  // The change made after the snapshot; a handle it leaves open is closed
  // after the move.
  using Change = HANDLE (*)(const scratch::Folder& folder);
  const auto none = [](const scratch::Folder&) { return INVALID_HANDLE_VALUE; };
  const struct {
    const char* what;
    Change change;
    const char* to;
    MoveResult expected;
  } cases[] = {
      {"unchanged", none, "PPSource\\R1.DAT", {"moved", "<missing>", converted}},
      {"bytes added",
       [](const scratch::Folder& folder) {
         appendKeepingTheTime(folder / "R1.DAT");
         return INVALID_HANDLE_VALUE;
       },
       "PPSource\\R1.DAT",
       {std::string(os::kChangedWhileConverted), converted + "RD|late\r\n", older}},
      {"bytes rewritten in place",
       [](const scratch::Folder& folder) {
         rewriteInPlaceLater(folder / "R1.DAT");
         return INVALID_HANDLE_VALUE;
       },
       "PPSource\\R1.DAT",
       {std::string(os::kChangedWhileConverted), "XX|converted\r\n", older}},
      {"replaced by a newcomer of the same size",
       [](const scratch::Folder& folder) {
         EXPECT_TRUE(MoveFileW(scratch::extended(folder / "R1.DAT").c_str(),
                               scratch::extended(folder / "R1.OLD").c_str()));
         EXPECT_TRUE(scratch::writeWhole(folder / "R1.DAT", "RD|newcomer!\r\n"));
         return INVALID_HANDLE_VALUE;
       },
       "PPSource\\R1.DAT",
       {std::string(os::kChangedWhileConverted), "RD|newcomer!\r\n", older}},
      {"deleted",
       [](const scratch::Folder& folder) {
         EXPECT_TRUE(DeleteFileW(scratch::extended(folder / "R1.DAT").c_str()));
         return INVALID_HANDLE_VALUE;
       },
       "PPSource\\R1.DAT",
       {std::string(os::kChangedWhileConverted), "<missing>", older}},
      {"replaced by a folder",
       [](const scratch::Folder& folder) {
         EXPECT_TRUE(DeleteFileW(scratch::extended(folder / "R1.DAT").c_str()));
         EXPECT_TRUE(scratch::makeFolder(folder / "R1.DAT"));
         return INVALID_HANDLE_VALUE;
       },
       "PPSource\\R1.DAT",
       {std::string(os::kChangedWhileConverted), "<missing>", older}},
      {"the archive is the source folder",
       none,
       "R1.DAT",
       {std::string(os::kNothingMoved), converted, converted}},
      {"still open for a writer that does not share deletion",
       [](const scratch::Folder& folder) {
         return CreateFileW(scratch::extended(folder / "R1.DAT").c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
       },
       "PPSource\\R1.DAT",
       {systemMessage(ERROR_SHARING_VIOLATION), converted, older}},
      {"no archive folder",
       none,
       "nowhere\\R1.DAT",
       {systemMessage(ERROR_PATH_NOT_FOUND), converted, "<missing>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch::Folder folder;
    ASSERT_TRUE(scratch::makeFolder(folder / "PPSource"));
    const std::string from = folder / "R1.DAT";
    const std::string to = folder / c.to;
    ASSERT_TRUE(scratch::writeWhole(from, converted));
    ASSERT_TRUE(scratch::writeWhole(folder / "PPSource\\R1.DAT", older));
    const std::optional<os::FileSnapshot> snapshot = File::openForReading(from)->snapshot();
    ASSERT_TRUE(snapshot);

    HANDLE leftOpen = c.change(folder);
    auto moved = os::moveFileIfUnchanged(from, to, *snapshot);
    if (leftOpen != INVALID_HANDLE_VALUE) CloseHandle(leftOpen);

    std::string cause = "moved";
    if (!moved) {
      const std::string prefix = "rename " + from + " " + to + ": ";
      EXPECT_EQ(moved.error().text.substr(0, prefix.size()), prefix);
      cause = moved.error().text.substr(std::min(prefix.size(), moved.error().text.size()));
    }
    EXPECT_EQ((MoveResult{cause, scratch::readWhole(from), scratch::readWhole(to)}), c.expected);
  }
}

// A link of the file already in the archive: renaming one name of a file
// onto another leaves both names on some systems (Wine passes the rename on
// to POSIX, where it does nothing) and moves the file on others. Either way
// the move never reports success while the source still names the file.
TEST(WindowsFile, MoveIfUnchangedOntoALinkOfTheFileNeverSucceedsWithoutMoving) {
  scratch::Folder folder;
  ASSERT_TRUE(scratch::makeFolder(folder / "PPSource"));
  const std::string from = folder / "R1.DAT";
  const std::string to = folder / "PPSource\\R1.DAT";
  ASSERT_TRUE(scratch::writeWhole(from, "RD|1\r\n"));
  ASSERT_TRUE(
      CreateHardLinkW(scratch::extended(to).c_str(), scratch::extended(from).c_str(), nullptr));
  const std::optional<os::FileSnapshot> snapshot = File::openForReading(from)->snapshot();
  ASSERT_TRUE(snapshot);

  auto moved = os::moveFileIfUnchanged(from, to, *snapshot);
  EXPECT_EQ(scratch::readWhole(to), "RD|1\r\n");
  if (moved) {
    EXPECT_FALSE(scratch::exists(from)) << "a move that moved nothing reported success";
  } else {
    EXPECT_EQ(moved.error().text,
              "rename " + from + " " + to + ": " + std::string(os::kNothingMoved));
    EXPECT_EQ(scratch::readWhole(from), "RD|1\r\n");
  }
}

// Names that the system's name rules take for devices (with any extension,
// in any letter case) are files in a folder like any other.
TEST(WindowsFile, FilesWithTheNamesOfDevicesAreWrittenReadAndMoved) {
  scratch::Folder folder;
  ASSERT_TRUE(scratch::makeFolder(folder / "PPSource"));
  for (const char* name :
       {"aux.DAT", "CON.dat", "NUL.dat", "COM1.dat", "LPT1.DAT", "prn.dat", "conin$.dat"}) {
    SCOPED_TRACE(name);
    const std::string path = folder / name;
    const std::string archive = folder / (std::string("PPSource\\") + name);
    const std::string content = std::string("rows of ") + name;
    auto writing = File::openForWriting(path);
    ASSERT_TRUE(writing) << writing.error().text;
    EXPECT_TRUE(writing->diskIdentity()) << "not a file on disk";
    writeText(*writing, content);
    ASSERT_TRUE(writing->close());
    EXPECT_EQ(scratch::readWhole(path), content);

    auto reading = File::openForReading(path);
    ASSERT_TRUE(reading) << reading.error().text;
    EXPECT_EQ(readAll(*reading), content);
    const std::optional<os::FileSnapshot> snapshot = reading->snapshot();
    ASSERT_TRUE(snapshot);
    ASSERT_TRUE(reading->close());

    auto moved = os::moveFileIfUnchanged(path, archive, *snapshot);
    ASSERT_TRUE(moved) << moved.error().text;
    EXPECT_FALSE(scratch::exists(path));
    EXPECT_EQ(scratch::readWhole(archive), content);
  }
}

// A symbolic link (or any reparse point that stands for another name) at a
// CSV name is refused before anything is written, and nothing changes at its
// target. Wine's CreateSymbolicLinkW reports success and makes no link: the
// test is skipped where no link comes into being.
TEST(WindowsFile, OpenForWritingNeverGoesThroughALink) {
  const struct {
    const char* what;
    const char* target;
    DWORD flags;
  } cases[] = {
      {"a link to a file", "target.csv", 0},
      {"a dangling link", "missing.csv", 0},
      {"a link to a folder", "folder", SYMBOLIC_LINK_FLAG_DIRECTORY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch::Folder folder;
    ASSERT_TRUE(scratch::writeWhole(folder / "target.csv", "not to be touched"));
    ASSERT_TRUE(scratch::makeFolder(folder / "folder"));
    const std::string link = folder / "R1.csv";
    CreateSymbolicLinkW(scratch::extended(link).c_str(),
                        scratch::extended(folder / c.target).c_str(),
                        c.flags | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    const DWORD attributes = GetFileAttributesW(scratch::extended(link).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      GTEST_SKIP() << "no symbolic link can be made here";
    }
    auto opened = File::openForWriting(link);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text, "open " + link + ": is a symbolic link");
    EXPECT_EQ(scratch::readWhole(folder / "target.csv"), "not to be touched");
    EXPECT_FALSE(scratch::exists(folder / "missing.csv"));
    EXPECT_EQ(GetFileAttributesW(scratch::extended(link).c_str()), attributes);
  }
}

}  // namespace
