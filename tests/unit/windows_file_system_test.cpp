#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "os/file_system.h"
#include "os/windows/system_message.h"
#include "os/windows/wide.h"
#include "windows_scratch_folder.h"

namespace {

using os::FileFault;
using os::FileStatus;
using os::FileSystem;
using os::LinkAtName;
using os::LockState;
using os::OpenHandle;
using os::OpenMode;
using os::Waiting;
using os::windows::systemMessage;
using Fault = FileFault::Kind;
using Kind = FileStatus::Kind;

FileSystem& files() { return os::systemFileSystem(); }

std::string faultName(Fault kind) {
  switch (kind) {
    case Fault::gone:
      return "gone";
    case Fault::exists:
      return "exists";
    case Fault::wouldBlock:
      return "wouldBlock";
    case Fault::isDirectory:
      return "isDirectory";
    case Fault::loop:
      return "loop";
    case Fault::notSupported:
      return "notSupported";
    case Fault::notEmpty:
      return "notEmpty";
    case Fault::otherName:
      return "otherName";
    case Fault::other:
      return "other";
  }
  return "<unknown fault>";
}

std::string kindName(Kind kind) {
  switch (kind) {
    case Kind::ordinary:
      return "ordinary";
    case Kind::directory:
      return "directory";
    case Kind::symbolicLink:
      return "symbolicLink";
    case Kind::other:
      return "other";
  }
  return "<unknown kind>";
}

std::string stateName(LockState state) {
  switch (state) {
    case LockState::held:
      return "held";
    case LockState::heldElsewhere:
      return "heldElsewhere";
    case LockState::notSupported:
      return "notSupported";
  }
  return "<unknown state>";
}

// A fault as "kind: the system's text", which a test compares whole.
std::string faultText(const FileFault& fault) {
  return faultName(fault.kind) + ": " + fault.message;
}

std::string fault(Fault kind, DWORD code) { return faultName(kind) + ": " + systemMessage(code); }

// "done", or the fault of an operation that gives nothing back.
std::string outcome(const os::FileResult<>& result) {
  return result ? "done" : faultText(result.error());
}

os::FileResult<OpenHandle> openFile(const std::string& path, OpenMode mode) {
  auto handle = files().open(path, mode, Waiting::never);
  if (!handle) return std::unexpected(handle.error());
  return OpenHandle(files(), *handle);
}

// The kind of what the open found, or its fault.
std::string openedKind(const std::string& path, OpenMode mode) {
  auto file = openFile(path, mode);
  if (!file) return faultText(file.error());
  auto status = files().status(file->get());
  return status ? kindName(status->kind) : faultText(status.error());
}

std::string kindAt(const std::string& path, LinkAtName link) {
  auto status = files().statusAt(path, link);
  return status ? kindName(status->kind) : faultText(status.error());
}

os::FileResult<FileStatus> statusOf(const OpenHandle& file) { return files().status(file.get()); }

// The status, where the test needs one: a failure fails the test and gives
// a status that matches no file.
FileStatus must(const os::FileResult<FileStatus>& status) {
  if (status) return *status;
  ADD_FAILURE() << faultText(status.error());
  return FileStatus{.kind = Kind::other, .snapshot = {}, .links = 0};
}

// Reads in small pieces until a read gives nothing.
std::string readAll(const OpenHandle& file) {
  std::string content;
  std::array<char, 7> buffer{};
  for (;;) {
    auto got = files().read(file.get(), buffer);
    if (!got) return content + "<failed: " + faultText(got.error()) + ">";
    if (*got == 0) return content;
    content.append(buffer.data(), *got);
  }
}

// Offers the rest again after each write, as a writer of the program does.
void writeAll(const OpenHandle& file, std::string_view text) {
  while (!text.empty()) {
    auto taken = files().write(file.get(), text);
    ASSERT_TRUE(taken) << faultText(taken.error());
    ASSERT_GT(*taken, 0u) << "a write took nothing";
    text.remove_prefix(*taken);
  }
}

// What another run gets when it tries to lock the path now: the state of its
// lock, which ends at once, or the open's fault.
std::string lockState(const std::string& path) {
  auto file = openFile(path, OpenMode::lock);
  if (!file) return faultText(file.error());
  return stateName(files().tryLock(file->get()));
}

// A DAT file of some kilobytes, so that a lock within its bytes would be seen
// by a read through another handle. (Windows refuses such a read; Wine does
// not apply byte-range locks to reads, so there the reads show only
// themselves.)
std::string datContent() {
  std::string content;
  for (int number = 0; number < 200; ++number) {
    content += "RD|1|0042|ELEC|A|03-15-2024 07:08:09|KWH|01|K12-345|R|1|" + std::to_string(number) +
               "\r\n";
  }
  return content;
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

// Whether another program may lock every byte a file can hold up to 2^62,
// exclusively, now: where it may, the lock there keeps no read or write
// out. (Windows refuses reads and writes in a range another handle has
// locked; Wine does not, so only the locks show it there.)
bool othersMayLockEveryByte(const std::string& path) {
  HANDLE other = CreateFileW(scratch::extended(path).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (other == INVALID_HANDLE_VALUE) return false;
  OVERLAPPED where{};
  const DWORD upToByte62High = DWORD{1} << 30;
  const bool locked = LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 0,
                                 upToByte62High, &where) != FALSE;
  CloseHandle(other);  // ends the lock
  return locked;
}

bool makeHardLink(const std::string& from, const std::string& to) {
  return CreateHardLinkW(scratch::extended(to).c_str(), scratch::extended(from).c_str(), nullptr) !=
         FALSE;
}

TEST(WindowsFileSystem, WrittenBytesAreReadBackUntilTheEnd) {
  scratch::Folder folder;
  const std::string path = folder / "R1.csv";
  {
    auto file = openFile(path, OpenMode::writing);
    ASSERT_TRUE(file) << faultText(file.error());
    writeAll(*file, "header\r\nrow 1,2\r\n");
    auto nothing = files().write(file->get(), std::string_view());
    ASSERT_TRUE(nothing) << faultText(nothing.error());
    EXPECT_EQ(*nothing, 0u);
    EXPECT_EQ(outcome(file->close()), "done");
  }
  auto file = openFile(path, OpenMode::reading);
  ASSERT_TRUE(file) << faultText(file.error());
  EXPECT_EQ(readAll(*file), "header\r\nrow 1,2\r\n");
  std::array<char, 4> buffer{};
  auto again = files().read(file->get(), buffer);
  ASSERT_TRUE(again) << faultText(again.error());
  EXPECT_EQ(*again, 0u) << "a read past the end";
  EXPECT_EQ(outcome(file->close()), "done");
}

TEST(WindowsFileSystem, AnExistingFileIsKeptUntilItIsTruncated) {
  scratch::Folder folder;
  const std::string path = folder / "R1.csv";
  ASSERT_TRUE(scratch::writeWhole(path, "old content that must go"));
  auto file = openFile(path, OpenMode::writing);
  ASSERT_TRUE(file) << faultText(file.error());
  EXPECT_EQ(scratch::readWhole(path), "old content that must go");
  writeAll(*file, "xyz");  // written from the start, over the old bytes
  EXPECT_EQ(scratch::readWhole(path), "xyz content that must go");
  EXPECT_EQ(outcome(files().truncate(file->get())), "done");
  EXPECT_EQ(scratch::readWhole(path), "");
  writeAll(*file, "new");
  EXPECT_EQ(outcome(file->close()), "done");
  EXPECT_EQ(scratch::readWhole(path), "new");

  auto fresh = openFile(folder / "fresh.csv", OpenMode::writing);
  ASSERT_TRUE(fresh) << faultText(fresh.error());
  ASSERT_EQ(outcome(fresh->close()), "done");
  const DWORD attributes = GetFileAttributesW(scratch::extended(folder / "fresh.csv").c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
            0u);
}

TEST(WindowsFileSystem, SyncForcesAWrittenFileAndFailsOnAReadingHandle) {
  scratch::Folder folder;
  const std::string path = folder / "R1.csv";
  auto file = openFile(path, OpenMode::writing);
  ASSERT_TRUE(file) << faultText(file.error());
  writeAll(*file, "header\r\n");
  EXPECT_EQ(outcome(files().sync(file->get())), "done");
  files().startWriteBack(file->get(), 0, 8);
  writeAll(*file, "row\r\n");
  EXPECT_EQ(outcome(files().sync(file->get())), "done");
  ASSERT_EQ(outcome(file->close()), "done");
  EXPECT_EQ(scratch::readWhole(path), "header\r\nrow\r\n");

  // The system refuses to flush a handle that may only read.
  auto reading = openFile(path, OpenMode::reading);
  ASSERT_TRUE(reading) << faultText(reading.error());
  EXPECT_EQ(outcome(files().sync(reading->get())), fault(Fault::other, ERROR_ACCESS_DENIED));
}

TEST(WindowsFileSystem, IdentityIsOneForOneFileWhateverItsName) {
  scratch::Folder folder;
  ASSERT_TRUE(scratch::makeFolder(folder / "PPSource"));
  auto output = openFile(folder / "R1.csv", OpenMode::writing);
  auto sameFile = openFile(folder / "r1.CSV", OpenMode::reading);  // names are found in any case
  auto otherFile = openFile(folder / "R2.csv", OpenMode::writing);
  ASSERT_TRUE(output && sameFile && otherFile);
  auto status = statusOf(*output);
  ASSERT_TRUE(status) << faultText(status.error());
  const os::FileIdentity identity = status->snapshot.identity;
  EXPECT_EQ(status->links, 1u);
  EXPECT_EQ(must(statusOf(*sameFile)).snapshot.identity, identity);
  EXPECT_NE(must(statusOf(*otherFile)).snapshot.identity, identity);
  ASSERT_EQ(outcome(output->close()), "done");
  ASSERT_EQ(outcome(sameFile->close()), "done");

  // A second name is the same file, and each name counts.
  ASSERT_EQ(outcome(files().link(folder / "R1.csv", folder / "R1.LINK")), "done");
  for (const char* name : {"R1.csv", "R1.LINK"}) {
    SCOPED_TRACE(name);
    auto named = files().statusAt(folder / name, LinkAtName::keep);
    ASSERT_TRUE(named) << faultText(named.error());
    EXPECT_EQ(named->snapshot.identity, identity);
    EXPECT_EQ(named->links, 2u);
  }
  ASSERT_EQ(outcome(files().remove(folder / "R1.LINK")), "done");
  EXPECT_EQ(must(files().statusAt(folder / "R1.csv", LinkAtName::follow)).links, 1u);

  // A moved file keeps its identity.
  ASSERT_TRUE(scratch::rename(folder / "R1.csv", folder / "PPSource\\R1.csv"));
  auto moved = openFile(folder / "PPSource\\R1.csv", OpenMode::reading);
  ASSERT_TRUE(moved) << faultText(moved.error());
  EXPECT_EQ(must(statusOf(*moved)).snapshot.identity, identity);
}

// Each kind of failure of an open, with the system's own text; a folder that
// opens, as on POSIX, is told apart by its handle's status.
TEST(WindowsFileSystem, OpenFailuresGiveTheirKindAndTheSystemsText) {
  scratch::Folder folder;
  ASSERT_TRUE(scratch::makeFolder(folder / "sub.dat"));
  const struct {
    const char* what;
    std::string path;
    OpenMode mode;
    std::string expected;
  } cases[] = {
      {"read a missing file", folder / "missing.dat", OpenMode::reading,
       fault(Fault::gone, ERROR_FILE_NOT_FOUND)},
      {"lock a missing file", folder / "missing.dat", OpenMode::lock,
       fault(Fault::gone, ERROR_FILE_NOT_FOUND)},
      {"lock in a missing folder", folder / "nowhere\\R1.DAT", OpenMode::lock,
       fault(Fault::gone, ERROR_PATH_NOT_FOUND)},
      {"create in a missing folder", folder / "nowhere\\R1.csv", OpenMode::writing,
       fault(Fault::gone, ERROR_PATH_NOT_FOUND)},
      {"create with slashes", folder.path() + "/nowhere/R1.csv", OpenMode::writing,
       fault(Fault::gone, ERROR_PATH_NOT_FOUND)},
      {"read a folder", folder / "sub.dat", OpenMode::reading, "directory"},
      {"create over a folder", folder / "sub.dat", OpenMode::writing,
       fault(Fault::isDirectory, ERROR_ACCESS_DENIED)},
      {"lock a folder", folder / "sub.dat", OpenMode::lock, "directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(openedKind(c.path, c.mode), c.expected);
  }
  EXPECT_FALSE(scratch::exists(folder / "missing.dat"));
  EXPECT_FALSE(scratch::exists(folder / "nowhere"));
}

// What a name leads to, as the status of the name (either way) and of a
// handle opened on it for a lock.
TEST(WindowsFileSystem, StatusTellsFilesFoldersAndDevicesApart) {
  scratch::Folder folder;
  ASSERT_TRUE(scratch::makeFolder(folder / "sub.dat"));
  ASSERT_TRUE(scratch::writeWhole(folder / "R1.DAT", "RD|1"));
  const struct {
    const char* what;
    std::string path;
    std::string expected;
  } cases[] = {
      {"a file", folder / "R1.DAT", "ordinary"},
      {"a folder", folder / "sub.dat", "directory"},
      {"a device", "\\\\.\\NUL", "other"},
      {"a missing file", folder / "missing.dat", fault(Fault::gone, ERROR_FILE_NOT_FOUND)},
      {"in a missing folder", folder / "nowhere\\R1.DAT", fault(Fault::gone, ERROR_PATH_NOT_FOUND)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(kindAt(c.path, LinkAtName::follow), c.expected);
    EXPECT_EQ(kindAt(c.path, LinkAtName::keep), c.expected);
    EXPECT_EQ(openedKind(c.path, OpenMode::lock), c.expected);
  }

  auto named = files().statusAt(folder / "R1.DAT", LinkAtName::follow);
  ASSERT_TRUE(named) << faultText(named.error());
  EXPECT_EQ(named->snapshot.size, 4u);
  EXPECT_EQ(named->links, 1u);
  auto file = openFile(folder / "R1.DAT", OpenMode::reading);
  ASSERT_TRUE(file) << faultText(file.error());
  EXPECT_EQ(must(statusOf(*file)).snapshot, named->snapshot);
}

// A pipe's end is the end of the bytes, and a pipe is no file to lock.
TEST(WindowsFileSystem, APipeIsReadToItsEnd) {
  const std::string name =
      "\\\\.\\pipe\\fbf2csv-test-" + std::to_string(GetCurrentProcessId()) + "-pipe";
  HANDLE server = CreateNamedPipeW(os::windows::wideFromUtf8(name).c_str(), PIPE_ACCESS_OUTBOUND,
                                   PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  auto file = openFile(name, OpenMode::reading);
  ASSERT_TRUE(file) << faultText(file.error());
  ConnectNamedPipe(server, nullptr);  // connected already by the open
  DWORD written = 0;
  const bool wrote = WriteFile(server, "RD|1\r\n", 6, &written, nullptr) != FALSE;
  CloseHandle(server);  // the writer goes
  ASSERT_TRUE(wrote);

  EXPECT_EQ(readAll(*file), "RD|1\r\n");
  EXPECT_EQ(kindName(must(statusOf(*file)).kind), "other");
  EXPECT_EQ(stateName(files().tryLock(file->get())), "notSupported");
}

TEST(WindowsFileSystem, OthersMayReadAndWriteAnOpenFileAndMoveOnlyALockedOne) {
  const struct {
    const char* what;
    OpenMode mode;
    bool othersMayMove;
  } cases[] = {
      {"open for reading", OpenMode::reading, false},
      {"open for writing", OpenMode::writing, false},
      {"open for a lock", OpenMode::lock, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch::Folder folder;
    const std::string path = folder / "R1.DAT";
    const std::wstring wide = scratch::extended(path);
    const std::wstring moved = scratch::extended(folder / "moved");
    ASSERT_TRUE(scratch::writeWhole(path, "RD|1"));
    auto file = openFile(path, c.mode);
    ASSERT_TRUE(file) << faultText(file.error());

    HANDLE other = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(other, INVALID_HANDLE_VALUE) << "another program cannot read and write it";
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);

    if (c.othersMayMove) {
      EXPECT_TRUE(MoveFileExW(wide.c_str(), moved.c_str(), 0));
      EXPECT_TRUE(DeleteFileW(moved.c_str()));
    } else {
      EXPECT_FALSE(DeleteFileW(wide.c_str()));
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
      EXPECT_FALSE(MoveFileExW(wide.c_str(), moved.c_str(), 0));
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
      ASSERT_EQ(outcome(file->close()), "done");
      EXPECT_TRUE(DeleteFileW(wide.c_str())) << "closing must give the file free";
    }
  }
}

TEST(WindowsFileSystem, AFileAnotherProgramHoldsWithoutSharingIsNotOpened) {
  scratch::Folder folder;
  const std::string path = folder / "R1.DAT";
  ASSERT_TRUE(scratch::writeWhole(path, "RD|1"));
  HANDLE exclusive = CreateFileW(scratch::extended(path).c_str(), GENERIC_READ, 0, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  const std::string reading = openedKind(path, OpenMode::reading);
  const std::string locking = openedKind(path, OpenMode::lock);
  const std::string named = kindAt(path, LinkAtName::keep);
  CloseHandle(exclusive);
  EXPECT_EQ(reading, fault(Fault::other, ERROR_SHARING_VIOLATION));
  EXPECT_EQ(locking, fault(Fault::other, ERROR_SHARING_VIOLATION));
  EXPECT_EQ(named, "ordinary") << "a look at the attributes is never refused";
}

// Windows refuses these paths unless they reach it in extended-length form;
// Wine takes them in any form.
TEST(WindowsFileSystem, PathsLongerThanMaxPathWork) {
  scratch::Folder folder;
  const std::string longFolder = makeLongFolder(folder);
  ASSERT_TRUE(scratch::makeFolder(longFolder + "\\PPSource"));
  const std::string input = longFolder + "\\R1.DAT";
  const std::string output = longFolder + "\\R1.csv";
  const std::string archive = longFolder + "\\PPSource\\R1.DAT";
  ASSERT_GT(input.size(), static_cast<std::size_t>(MAX_PATH));
  ASSERT_TRUE(scratch::writeWhole(input, "RD|1"));

  auto reading = openFile(input, OpenMode::reading);
  ASSERT_TRUE(reading) << faultText(reading.error());
  EXPECT_EQ(readAll(*reading), "RD|1");
  ASSERT_EQ(outcome(reading->close()), "done");

  auto writing = openFile(output, OpenMode::writing);
  ASSERT_TRUE(writing) << faultText(writing.error());
  writeAll(*writing, "csv");
  ASSERT_EQ(outcome(writing->close()), "done");
  EXPECT_EQ(scratch::readWhole(output), "csv");

  EXPECT_EQ(lockState(input), "held");
  EXPECT_EQ(kindAt(input, LinkAtName::keep), "ordinary");
  EXPECT_EQ(outcome(files().rename(input, archive)), "done");
  EXPECT_EQ(scratch::readWhole(archive), "RD|1");
  EXPECT_EQ(openedKind(input, OpenMode::reading), fault(Fault::gone, ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(outcome(files().link(archive, input)), "done");
  EXPECT_EQ(outcome(files().remove(archive)), "done");
  EXPECT_EQ(scratch::readWhole(input), "RD|1");
}

TEST(WindowsFileSystem, RelativePathsAreTakenFromTheCurrentFolder) {
  scratch::Folder folder;
  ASSERT_TRUE(scratch::writeWhole(folder / "R1.DAT", "relative"));
  ASSERT_TRUE(scratch::writeWhole(folder / "nul.dat", "no device"));
  ASSERT_TRUE(scratch::writeWhole(folder / "R3.DAT", "moved"));
  wchar_t previous[MAX_PATH + 1];
  GetCurrentDirectoryW(MAX_PATH + 1, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(os::windows::wideFromUtf8(folder.path()).c_str()));
  auto file = openFile("R1.DAT", OpenMode::reading);
  auto deviceName = openFile("nul.dat", OpenMode::reading);
  const std::string missing = openedKind(".\\none.DAT", OpenMode::reading);
  const std::string named = kindAt(
      "..\\" + folder.path().substr(folder.path().rfind('\\') + 1) + "\\R1.DAT", LinkAtName::keep);
  const std::string renamed = outcome(files().rename("R3.DAT", ".\\R4.DAT"));
  SetCurrentDirectoryW(previous);

  ASSERT_TRUE(file) << faultText(file.error());
  EXPECT_EQ(readAll(*file), "relative");
  ASSERT_TRUE(deviceName) << faultText(deviceName.error());
  EXPECT_EQ(readAll(*deviceName), "no device");
  EXPECT_EQ(missing, fault(Fault::gone, ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(named, "ordinary");
  EXPECT_EQ(renamed, "done");
  EXPECT_EQ(scratch::readWhole(folder / "R4.DAT"), "moved");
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
  auto status = files().statusAt(path, LinkAtName::follow);
  return status ? status->snapshot.lastWritten : -1;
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

TEST(WindowsFileSystem, ASnapshotShowsAFileWrittenSinceAsChanged) {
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
    auto reading = openFile(path, OpenMode::reading);
    ASSERT_TRUE(reading) << faultText(reading.error());
    const auto before = statusOf(*reading);
    ASSERT_TRUE(before) << faultText(before.error());
    EXPECT_EQ(before->snapshot.size, 12u);
    c.change(path);
    const auto after = statusOf(*reading);
    ASSERT_TRUE(after) << faultText(after.error());
    EXPECT_EQ(differences(before->snapshot, after->snapshot), c.expected);
    // The handle shows what the name shows.
    EXPECT_EQ(must(files().statusAt(path, LinkAtName::keep)).snapshot, after->snapshot);
  }
}

// Names that the system's name rules take for devices (with any extension,
// in any letter case) are files in a folder like any other.
TEST(WindowsFileSystem, FilesWithTheNamesOfDevicesAreWrittenReadLockedAndMoved) {
  scratch::Folder folder;
  ASSERT_TRUE(scratch::makeFolder(folder / "PPSource"));
  for (const char* name :
       {"aux.DAT", "CON.dat", "NUL.dat", "COM1.dat", "LPT1.DAT", "prn.dat", "conin$.dat"}) {
    SCOPED_TRACE(name);
    const std::string path = folder / name;
    const std::string archive = folder / (std::string("PPSource\\") + name);
    const std::string content = std::string("rows of ") + name;
    auto writing = openFile(path, OpenMode::writing);
    ASSERT_TRUE(writing) << faultText(writing.error());
    EXPECT_EQ(kindName(must(statusOf(*writing)).kind), "ordinary");
    writeAll(*writing, content);
    ASSERT_EQ(outcome(writing->close()), "done");
    EXPECT_EQ(scratch::readWhole(path), content);

    auto reading = openFile(path, OpenMode::reading);
    ASSERT_TRUE(reading) << faultText(reading.error());
    EXPECT_EQ(readAll(*reading), content);
    ASSERT_EQ(outcome(reading->close()), "done");

    auto lock = openFile(path, OpenMode::lock);
    ASSERT_TRUE(lock) << faultText(lock.error());
    EXPECT_EQ(stateName(files().tryLock(lock->get())), "held");
    EXPECT_EQ(lockState(path), "heldElsewhere");

    EXPECT_EQ(outcome(files().rename(path, archive)), "done");
    EXPECT_FALSE(scratch::exists(path));
    EXPECT_EQ(scratch::readWhole(archive), content);
  }
}

// A symbolic link (or any reparse point that stands for another name) at a
// CSV name is opened itself by a writing open, never gone through, so the
// caller sees it and changes nothing at its target; the system refuses some
// such opens outright, and the name's status says why. Wine's
// CreateSymbolicLinkW reports success and makes no link: the test is skipped
// where no link comes into being.
TEST(WindowsFileSystem, AWritingOpenNeverGoesThroughALink) {
  const struct {
    const char* what;
    const char* target;
    DWORD flags;
    std::string followed;
  } cases[] = {
      {"a link to a file", "target.csv", 0, "ordinary"},
      {"a dangling link", "missing.csv", 0, fault(Fault::gone, ERROR_FILE_NOT_FOUND)},
      {"a link to a folder", "folder", SYMBOLIC_LINK_FLAG_DIRECTORY, "directory"},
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
    {
      auto opened = openFile(link, OpenMode::writing);
      if (opened) {
        EXPECT_EQ(kindName(must(statusOf(*opened)).kind), "symbolicLink");
      }
    }
    EXPECT_EQ(kindAt(link, LinkAtName::keep), "symbolicLink");
    EXPECT_EQ(kindAt(link, LinkAtName::follow), c.followed);
    EXPECT_EQ(scratch::readWhole(folder / "target.csv"), "not to be touched");
    EXPECT_FALSE(scratch::exists(folder / "missing.csv"));
    EXPECT_EQ(GetFileAttributesW(scratch::extended(link).c_str()), attributes);

    // Moved, the link stays a link to the same target.
    EXPECT_EQ(outcome(files().rename(link, folder / "R2.csv")), "done");
    EXPECT_EQ(kindAt(folder / "R2.csv", LinkAtName::keep), "symbolicLink");
    EXPECT_EQ(kindAt(folder / "R2.csv", LinkAtName::follow), c.followed);
  }
}

TEST(WindowsFileSystem, ASecondLockOnTheFileIsRefusedUntilTheFirstHandleCloses) {
  scratch::Folder folder;
  const std::string path = folder / "R1.DAT";
  const std::string neighbour = folder / "R2.DAT";
  const std::string otherName = folder / "R1.LINK";
  ASSERT_TRUE(scratch::writeWhole(path, datContent()));
  ASSERT_TRUE(scratch::writeWhole(neighbour, datContent()));
  ASSERT_TRUE(makeHardLink(path, otherName));

  // The lock is on the file, whatever name another run reaches it by.
  const struct {
    const char* what;
    std::string path;
  } sameFile[] = {
      {"the same path", path},
      {"the name in other letter case", folder / "r1.dat"},
      {"another name of the file", otherName},
  };
  {
    auto lock = openFile(path, OpenMode::lock);
    ASSERT_TRUE(lock) << faultText(lock.error());
    ASSERT_EQ(stateName(files().tryLock(lock->get())), "held");
    for (const auto& other : sameFile) {
      EXPECT_EQ(lockState(other.path), "heldElsewhere") << other.what;
    }
    EXPECT_EQ(lockState(neighbour), "held") << "the lock is on one file only";
    EXPECT_EQ(lockState(path), "heldElsewhere") << "the refused attempts leave the lock alone";
    // Unlike a POSIX lock, a second attempt through the holding handle is
    // refused too: the caller takes the lock once.
    EXPECT_EQ(stateName(files().tryLock(lock->get())), "heldElsewhere");
  }
  for (const auto& other : sameFile) {
    EXPECT_EQ(lockState(other.path), "held") << other.what << ": the close ends the lock";
  }
}

// The lock is past every byte: while the job holds it, it reads the file,
// others read it, and the file moves with the lock on it.
TEST(WindowsFileSystem, ALockedFileIsReadAndMovedAndTheLockGoesWithIt) {
  scratch::Folder folder;
  ASSERT_TRUE(scratch::makeFolder(folder / "PPSource"));
  const std::string path = folder / "R1.DAT";
  const std::string archive = folder / "PPSource\\R1.DAT";
  const std::string content = datContent();
  ASSERT_TRUE(scratch::writeWhole(path, content));
  ASSERT_TRUE(scratch::writeWhole(archive, "older archived copy"));
  {
    auto lock = openFile(path, OpenMode::lock);
    ASSERT_TRUE(lock) << faultText(lock.error());
    ASSERT_EQ(stateName(files().tryLock(lock->get())), "held");
    auto reading = openFile(path, OpenMode::reading);
    ASSERT_TRUE(reading) << faultText(reading.error());
    EXPECT_EQ(must(statusOf(*reading)).snapshot, must(statusOf(*lock)).snapshot);
    EXPECT_EQ(readAll(*reading), content);
    EXPECT_EQ(scratch::readWhole(path), content) << "another run reads it";
    EXPECT_TRUE(othersMayLockEveryByte(path)) << "the lock is on a byte a file may hold";
    ASSERT_EQ(outcome(reading->close()), "done");

    EXPECT_EQ(outcome(files().rename(path, archive)), "done");
    EXPECT_EQ(lockState(path), fault(Fault::gone, ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(scratch::readWhole(archive), content);
    EXPECT_EQ(lockState(archive), "heldElsewhere");
  }
  EXPECT_EQ(lockState(archive), "held");
}

// A run that loses holds nothing but its lock handle, and that only for the
// moment of its attempt. Another run that tries again and again while the
// holder moves the file to and fro must therefore never stand in the way of
// a move.
TEST(WindowsFileSystem, ALosingRunNeverHoldsUpTheMoveOfTheFile) {
  scratch::Folder folder;
  ASSERT_TRUE(scratch::makeFolder(folder / "PPSource"));
  const std::string path = folder / "R1.DAT";
  const std::string archive = folder / "PPSource\\R1.DAT";
  ASSERT_TRUE(scratch::writeWhole(path, datContent()));

  auto lock = openFile(path, OpenMode::lock);
  ASSERT_TRUE(lock) << faultText(lock.error());
  ASSERT_EQ(stateName(files().tryLock(lock->get())), "held");

  const std::string notFound = fault(Fault::gone, ERROR_FILE_NOT_FOUND);
  std::atomic<bool> done{false};
  std::atomic<int> attempts{0};
  int refused = 0;
  int missed = 0;
  std::vector<std::string> unexpected;
  std::thread otherRun([&] {
    while (!done.load()) {
      std::string state = lockState(path);
      if (state == "heldElsewhere") {
        ++refused;
      } else if (state == notFound) {
        ++missed;
      } else {
        unexpected.push_back(std::move(state));
      }
      attempts.fetch_add(1);
    }
  });

  constexpr int kMoves = 100;
  int failedMoves = 0;
  std::string firstFailure;
  for (int move = 0; move < kMoves; ++move) {
    // Each move waits until the other run has made a whole attempt since the
    // last move, so that the two keep meeting and the other run sees the file
    // both here and gone.
    const int seen = attempts.load();
    while (attempts.load() < seen + 2) std::this_thread::yield();
    const bool away = move % 2 == 0;
    const std::string moved =
        outcome(away ? files().rename(path, archive) : files().rename(archive, path));
    if (moved != "done" && failedMoves++ == 0) firstFailure = moved;
  }
  done.store(true);
  otherRun.join();

  EXPECT_EQ(failedMoves, 0) << "the first failure: " << firstFailure;
  EXPECT_EQ(unexpected, std::vector<std::string>{});
  EXPECT_GT(refused, 0) << "the other run never met the file";
  EXPECT_GT(missed, 0) << "the other run never met the file's absence";
  EXPECT_EQ(lockState(path), "heldElsewhere") << "the lock stays on the file after every move";
}

// The CSV file is locked through a duplicate of its handle, so the lock lasts
// until the DAT file has moved, long after the CSV file's handle is closed.
TEST(WindowsFileSystem, ALockThroughADuplicateOutlivesTheFirstHandle) {
  scratch::Folder folder;
  const std::string path = folder / "R1.csv";
  auto writing = openFile(path, OpenMode::writing);
  ASSERT_TRUE(writing) << faultText(writing.error());
  auto copy = files().duplicate(writing->get());
  ASSERT_TRUE(copy) << faultText(copy.error());
  OpenHandle lock(files(), *copy);
  EXPECT_EQ(must(statusOf(lock)).snapshot.identity, must(statusOf(*writing)).snapshot.identity);
  ASSERT_EQ(stateName(files().tryLock(lock.get())), "held");

  // A second writer, in another run or in this one, is refused.
  {
    auto secondWriter = openFile(path, OpenMode::writing);
    ASSERT_TRUE(secondWriter) << faultText(secondWriter.error());
    auto secondCopy = files().duplicate(secondWriter->get());
    ASSERT_TRUE(secondCopy) << faultText(secondCopy.error());
    const OpenHandle secondLock(files(), *secondCopy);
    EXPECT_EQ(stateName(files().tryLock(secondLock.get())), "heldElsewhere");
    EXPECT_EQ(lockState(path), "heldElsewhere");
  }

  // The holder empties and writes the file, and others read it.
  writeAll(*writing, "stale bytes");
  ASSERT_EQ(outcome(files().truncate(writing->get())), "done");
  const std::string rows = "header\r\nrow\r\n";
  writeAll(*writing, rows);
  ASSERT_EQ(outcome(writing->close()), "done");
  EXPECT_EQ(scratch::readWhole(path), rows);

  EXPECT_EQ(lockState(path), "heldElsewhere") << "closing the file's handle ended the lock";
  ASSERT_EQ(outcome(lock.close()), "done");
  EXPECT_EQ(lockState(path), "held") << "closing the duplicate left the file locked";
}

// What a change of names leaves: its outcome, and the bytes at both names.
struct NameChange {
  std::string outcome;
  std::string atFrom;
  std::string atTo;
  bool operator==(const NameChange&) const = default;
};

void PrintTo(const NameChange& change, std::ostream* out) {
  *out << "{" << change.outcome << " | from: " << change.atFrom << " | to: " << change.atTo << "}";
}

TEST(WindowsFileSystem, RenameLinkAndRemoveChangeNamesAsTold) {
  using Operation = std::function<os::FileResult<>(const std::string&, const std::string&)>;
  const Operation rename = [](const std::string& from, const std::string& to) {
    return files().rename(from, to);
  };
  const Operation renameNoReplace = [](const std::string& from, const std::string& to) {
    return files().renameNoReplace(from, to);
  };
  const Operation link = [](const std::string& from, const std::string& to) {
    return files().link(from, to);
  };
  const Operation remove = [](const std::string& from, const std::string&) {
    return files().remove(from);
  };
  const std::string missing = "<missing>";
  const std::string a = "RD|a";
  const std::string b = "RD|b";
  const struct {
    const char* what;
    const Operation& operation;
    const char* from;
    const char* to;
    bool targetTaken;  // "RD|b" at `to` before
    NameChange expected;
  } cases[] = {
      {"rename to a free name", rename, "R1.DAT", "PPSource\\R1.DAT", false, {"done", missing, a}},
      {"rename replaces", rename, "R1.DAT", "PPSource\\R1.DAT", true, {"done", missing, a}},
      {"rename into a missing folder",
       rename,
       "R1.DAT",
       "nowhere\\R1.DAT",
       false,
       {fault(Fault::gone, ERROR_PATH_NOT_FOUND), a, missing}},
      {"rename of a missing file",
       rename,
       "R9.DAT",
       "PPSource\\R1.DAT",
       true,
       {fault(Fault::gone, ERROR_FILE_NOT_FOUND), missing, b}},
      {"rename without replacing to a free name",
       renameNoReplace,
       "R1.DAT",
       "PPSource\\R1.DAT",
       false,
       {"done", missing, a}},
      {"rename without replacing onto a file",
       renameNoReplace,
       "R1.DAT",
       "PPSource\\R1.DAT",
       true,
       {fault(Fault::exists, ERROR_ALREADY_EXISTS), a, b}},
      {"link to a free name", link, "R1.DAT", "PPSource\\R1.DAT", false, {"done", a, a}},
      {"link onto a file",
       link,
       "R1.DAT",
       "PPSource\\R1.DAT",
       true,
       {fault(Fault::exists, ERROR_ALREADY_EXISTS), a, b}},
      {"link of a missing file",
       link,
       "R9.DAT",
       "PPSource\\R1.DAT",
       false,
       {fault(Fault::gone, ERROR_FILE_NOT_FOUND), missing, missing}},
      {"remove", remove, "R1.DAT", "PPSource\\R1.DAT", true, {"done", missing, b}},
      {"remove a missing file",
       remove,
       "R9.DAT",
       "PPSource\\R1.DAT",
       true,
       {fault(Fault::gone, ERROR_FILE_NOT_FOUND), missing, b}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch::Folder folder;
    ASSERT_TRUE(scratch::makeFolder(folder / "PPSource"));
    ASSERT_TRUE(scratch::writeWhole(folder / "R1.DAT", a));
    if (c.targetTaken) {
      ASSERT_TRUE(scratch::writeWhole(folder / c.to, b));
    }
    const std::string result = outcome(c.operation(folder / c.from, folder / c.to));
    EXPECT_EQ((NameChange{result, scratch::readWhole(folder / c.from),
                          scratch::readWhole(folder / c.to)}),
              c.expected);
  }
}

TEST(WindowsFileSystem, NamesOfAFolderOrOfAnOpenFileAreNotChanged) {
  scratch::Folder folder;
  ASSERT_TRUE(scratch::makeFolder(folder / "sub.dat"));
  ASSERT_TRUE(scratch::writeWhole(folder / "R1.DAT", "RD|1"));
  EXPECT_EQ(outcome(files().remove(folder / "sub.dat")), fault(Fault::other, ERROR_ACCESS_DENIED));
  EXPECT_EQ(outcome(files().renameNoReplace(folder / "R1.DAT", folder / "sub.dat")),
            fault(Fault::exists, ERROR_ALREADY_EXISTS));
  EXPECT_EQ(kindAt(folder / "sub.dat", LinkAtName::keep), "directory");

  // Another program writes the file and does not let it be deleted.
  HANDLE writer = CreateFileW(scratch::extended(folder / "R1.DAT").c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  const std::string renamed = outcome(files().rename(folder / "R1.DAT", folder / "R2.DAT"));
  const std::string removed = outcome(files().remove(folder / "R1.DAT"));
  CloseHandle(writer);
  EXPECT_EQ(renamed, fault(Fault::other, ERROR_SHARING_VIOLATION));
  EXPECT_EQ(removed, fault(Fault::other, ERROR_SHARING_VIOLATION));
  EXPECT_EQ(scratch::readWhole(folder / "R1.DAT"), "RD|1");
}

// Renaming one name of a file onto another of its names leaves both names on
// some systems (Wine passes the rename on to POSIX, where it does nothing)
// and removes the first on others; it never fails, nor loses the file. The
// caller tells the two apart by the status of the first name.
TEST(WindowsFileSystem, ARenameOntoAnotherNameOfTheFileKeepsTheFile) {
  scratch::Folder folder;
  const std::string from = folder / "R1.DAT";
  const std::string to = folder / "R1.LINK";
  ASSERT_TRUE(scratch::writeWhole(from, "RD|1\r\n"));
  ASSERT_TRUE(makeHardLink(from, to));
  const os::FileIdentity file = must(files().statusAt(from, LinkAtName::keep)).snapshot.identity;

  EXPECT_EQ(outcome(files().rename(from, to)), "done");
  EXPECT_EQ(must(files().statusAt(to, LinkAtName::keep)).snapshot.identity, file);
  auto left = files().statusAt(from, LinkAtName::keep);
  if (left) {
    EXPECT_EQ(left->snapshot.identity, file);
  } else {
    EXPECT_EQ(faultText(left.error()), fault(Fault::gone, ERROR_FILE_NOT_FOUND));
  }
}

// A folder is made only where its name is free, removed only when it holds
// nothing, and synced where it is a folder.
TEST(WindowsFileSystem, FoldersAreMadeRemovedAndSyncedAsTold) {
  using Operation = os::FileResult<> (os::FileSystem::*)(const std::string&);
  const struct {
    const char* what;
    Operation operation;
    const char* name;
    std::string expected;
    bool folderAfter;  // a folder at the name afterwards
  } cases[] = {
      {"make a folder", &os::FileSystem::makeFolder, "G", "done", true},
      {"make a folder at a file's name", &os::FileSystem::makeFolder, "A",
       fault(Fault::exists, ERROR_ALREADY_EXISTS), false},
      {"make a folder at a folder's name", &os::FileSystem::makeFolder, "E",
       fault(Fault::exists, ERROR_ALREADY_EXISTS), true},
      {"make a folder in a missing folder", &os::FileSystem::makeFolder, "M\\G",
       fault(Fault::gone, ERROR_PATH_NOT_FOUND), false},
      {"remove an empty folder", &os::FileSystem::removeFolder, "E", "done", false},
      {"remove a folder that holds a name", &os::FileSystem::removeFolder, "F",
       fault(Fault::notEmpty, ERROR_DIR_NOT_EMPTY), true},
      {"remove a missing folder", &os::FileSystem::removeFolder, "G",
       fault(Fault::gone, ERROR_FILE_NOT_FOUND), false},
      {"sync a folder", &os::FileSystem::syncFolder, "F", "done", true},
      {"sync a missing folder", &os::FileSystem::syncFolder, "G",
       fault(Fault::gone, ERROR_FILE_NOT_FOUND), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch::Folder folder;
    ASSERT_TRUE(scratch::writeWhole(folder / "A", "a"));
    ASSERT_TRUE(scratch::makeFolder(folder / "E"));
    ASSERT_TRUE(scratch::makeFolder(folder / "F"));
    ASSERT_TRUE(scratch::writeWhole(folder / "F\\B", "b"));
    EXPECT_EQ(outcome((files().*c.operation)(folder / c.name)), c.expected);
    EXPECT_EQ(kindAt(folder / c.name, LinkAtName::keep) == "directory", c.folderAfter);
    EXPECT_EQ(scratch::readWhole(folder / "A"), "a");
    EXPECT_EQ(scratch::readWhole(folder / "F\\B"), "b");
  }
}

// The short name of the file at the path, as the system gives it, or none
// where the volume makes no short names.
std::optional<std::string> shortNameOf(const std::string& path) {
  std::wstring shortForm(1024, L'\0');
  const DWORD length = GetShortPathNameW(scratch::extended(path).c_str(), shortForm.data(),
                                         static_cast<DWORD>(shortForm.size()));
  if (length == 0 || length >= shortForm.size()) return std::nullopt;
  shortForm.resize(length);
  const std::string name = os::windows::utf8FromWide(shortForm.substr(shortForm.rfind(L'\\') + 1));
  const std::string longName = path.substr(path.rfind('\\') + 1);
  if (name == longName) return std::nullopt;
  return name;
}

// A name that reaches a file by its short name or in another letter case is
// not the file's own: a writing open refuses it, and a move replaces no file
// by it. Neither changes the file.
TEST(WindowsFileSystem, ANameThatIsNotTheFilesOwnIsNeitherWrittenNorReplaced) {
  scratch::Folder folder;
  ASSERT_TRUE(scratch::makeFolder(folder / "PPSource"));
  const std::string csv = folder / "NORTH_20240315.csv";
  const std::string archived = folder / "PPSource\\NORTH_20240315.DAT";
  ASSERT_TRUE(scratch::writeWhole(csv, "rows of the first file"));
  ASSERT_TRUE(scratch::writeWhole(archived, "RD|first"));
  std::vector<std::pair<std::string, std::string>> aliases = {
      {"north_20240315.csv", "North_20240315.dat"}};
  const std::optional<std::string> shortCsv = shortNameOf(csv);
  const std::optional<std::string> shortDat = shortNameOf(archived);
  if (shortCsv && shortDat) aliases.emplace_back(*shortCsv, *shortDat);
  for (const auto& [csvAlias, datAlias] : aliases) {
    SCOPED_TRACE(csvAlias + " and " + datAlias);
    EXPECT_EQ(openedKind(folder / csvAlias, OpenMode::writing),
              "otherName: leads to a file of another name");
    ASSERT_TRUE(scratch::writeWhole(folder / datAlias, "RD|second"));
    EXPECT_EQ(outcome(files().rename(folder / datAlias, folder / ("PPSource\\" + datAlias))),
              "otherName: leads to a file of another name");
    EXPECT_EQ(scratch::readWhole(folder / datAlias), "RD|second");
    EXPECT_EQ(scratch::readWhole(csv), "rows of the first file");
    EXPECT_EQ(scratch::readWhole(archived), "RD|first");
    ASSERT_TRUE(DeleteFileW(scratch::extended(folder / datAlias).c_str()));
  }
  // Under the file's own name, both go as before.
  EXPECT_EQ(openedKind(csv, OpenMode::writing), "ordinary");
  ASSERT_TRUE(scratch::writeWhole(folder / "NORTH_20240315.DAT", "RD|third"));
  EXPECT_EQ(outcome(files().rename(folder / "NORTH_20240315.DAT", archived)), "done");
  EXPECT_EQ(scratch::readWhole(archived), "RD|third");
}

}  // namespace
