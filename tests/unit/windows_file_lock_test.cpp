#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "os/file.h"
#include "os/file_lock.h"
#include "os/windows/system_message.h"
#include "windows_scratch_folder.h"

namespace {

using os::File;
using os::FileLock;
using State = os::FileLock::State;

std::string readAll(File& file) {
  std::string content;
  std::array<char, 4096> buffer{};
  for (;;) {
    os::ReadOutcome outcome = file.read(buffer);
    content.append(buffer.data(), outcome.count);
    if (outcome.status == os::ReadOutcome::Status::endOfFile) return content;
    if (outcome.status == os::ReadOutcome::Status::failure) {
      return "<failed: " + outcome.error.text + ">";
    }
  }
}

std::string stateName(State state) {
  switch (state) {
    case State::held:
      return "held";
    case State::heldElsewhere:
      return "heldElsewhere";
    case State::notSupported:
      return "notSupported";
  }
  return "<unknown state>";
}

// What another run gets when it tries to lock the path now: the state of its
// lock, which ends at once, or the failure.
std::string lockState(const std::string& path) {
  auto lock = FileLock::open(path);
  if (!lock) return "<failed: " + lock.error().text + ">";
  return stateName(lock->tryLock());
}

std::string notFound(const std::string& path) {
  return "<failed: open " + path + ": " + os::windows::systemMessage(ERROR_FILE_NOT_FOUND) + ">";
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

TEST(WindowsFileLock, ASecondLockOnTheFileIsRefusedUntilTheFirstEnds) {
  scratch::Folder folder;
  const std::string path = folder / "R1.DAT";
  const std::string neighbour = folder / "R2.DAT";
  const std::string otherName = folder / "R1.LINK";
  ASSERT_TRUE(scratch::writeWhole(path, datContent()));
  ASSERT_TRUE(scratch::writeWhole(neighbour, datContent()));
  ASSERT_TRUE(CreateHardLinkW(scratch::extended(otherName).c_str(), scratch::extended(path).c_str(),
                              nullptr));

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
    auto lock = FileLock::open(path);
    ASSERT_TRUE(lock) << lock.error().text;
    ASSERT_EQ(stateName(lock->tryLock()), "held");
    for (const auto& other : sameFile) {
      EXPECT_EQ(lockState(other.path), "heldElsewhere") << other.what;
    }
    EXPECT_EQ(lockState(neighbour), "held") << "the lock is on one file only";
    EXPECT_EQ(lockState(path), "heldElsewhere") << "the refused attempts leave the lock alone";
  }
  for (const auto& other : sameFile) {
    EXPECT_EQ(lockState(other.path), "held")
        << other.what << ": the end of the object ends the lock";
  }
}

TEST(WindowsFileLock, TheLockMovesWithTheObject) {
  scratch::Folder folder;
  const std::string path = folder / "R1.DAT";
  const std::string neighbour = folder / "R2.DAT";
  ASSERT_TRUE(scratch::writeWhole(path, "RD|1"));
  ASSERT_TRUE(scratch::writeWhole(neighbour, "RD|2"));

  std::optional<FileLock> kept;
  {
    auto lock = FileLock::open(path);
    ASSERT_TRUE(lock) << lock.error().text;
    ASSERT_EQ(stateName(lock->tryLock()), "held");
    kept.emplace(std::move(*lock));
  }
  EXPECT_EQ(lockState(path), "heldElsewhere") << "the object moved from ended the lock";

  auto otherLock = FileLock::open(neighbour);
  ASSERT_TRUE(otherLock) << otherLock.error().text;
  ASSERT_EQ(stateName(otherLock->tryLock()), "held");
  const os::FileIdentity neighbourFile = otherLock->file();
  EXPECT_NE(neighbourFile, kept->file());
  *kept = std::move(*otherLock);
  EXPECT_EQ(lockState(path), "held") << "the lock assigned over must end";
  EXPECT_EQ(lockState(neighbour), "heldElsewhere") << "the lock assigned must stay";
  EXPECT_EQ(kept->file(), neighbourFile);

  kept.reset();
  EXPECT_EQ(lockState(neighbour), "held");
}

TEST(WindowsFileLock, TheJobReadsTheWholeFileAndMovesItWhileTheLockIsHeld) {
  scratch::Folder folder;
  ASSERT_TRUE(scratch::makeFolder(folder / "PPSource"));
  const std::string path = folder / "R1.DAT";
  const std::string archive = folder / "PPSource\\R1.DAT";
  const std::string content = datContent();
  ASSERT_TRUE(scratch::writeWhole(path, content));
  ASSERT_TRUE(scratch::writeWhole(archive, "older archived copy"));

  {
    // The job opens the lock, locks, and only then opens the file for
    // reading, if the path still names the file the lock is open on.
    auto lock = FileLock::open(path);
    ASSERT_TRUE(lock) << lock.error().text;
    ASSERT_EQ(stateName(lock->tryLock()), "held");
    auto opened = File::openForReadingIfStill(path, lock->file());
    ASSERT_TRUE(opened) << opened.error().text;
    ASSERT_TRUE(opened->has_value()) << "the path no longer names the locked file";
    File& reading = **opened;
    EXPECT_EQ(lock->file(), reading.diskIdentity());
    const std::optional<os::FileSnapshot> converted = reading.snapshot();
    ASSERT_TRUE(converted);

    EXPECT_EQ(readAll(reading), content);
    // Another run that has not got the lock still reads the file.
    EXPECT_EQ(scratch::readWhole(path), content);
    EXPECT_EQ(lockState(path), "heldElsewhere");
    ASSERT_TRUE(reading.close());

    // Another run tries for the file just before and just after its move.
    EXPECT_EQ(lockState(path), "heldElsewhere");
    auto moved = os::moveFileIfUnchanged(path, archive, *converted);
    ASSERT_TRUE(moved) << moved.error().text;
    EXPECT_EQ(lockState(path), notFound(path));
    EXPECT_FALSE(scratch::exists(path));
    EXPECT_EQ(scratch::readWhole(archive), content);

    // The lock goes with the file: the archived file stays locked as long as
    // the object lives.
    EXPECT_EQ(lockState(archive), "heldElsewhere");
  }
  EXPECT_EQ(lockState(archive), "held");
}

// A run that loses holds nothing but its lock handle, and that only for the
// moment of its attempt. Another run that tries again and again while the
// holder moves the file to and fro must therefore never stand in the way of
// a move.
TEST(WindowsFileLock, ALosingRunNeverHoldsUpTheMoveOfTheFile) {
  scratch::Folder folder;
  ASSERT_TRUE(scratch::makeFolder(folder / "PPSource"));
  const std::string path = folder / "R1.DAT";
  const std::string archive = folder / "PPSource\\R1.DAT";
  ASSERT_TRUE(scratch::writeWhole(path, datContent()));

  auto lock = FileLock::open(path);
  ASSERT_TRUE(lock) << lock.error().text;
  ASSERT_EQ(stateName(lock->tryLock()), "held");
  std::optional<os::FileSnapshot> unchanged = File::openForReading(path)->snapshot();
  ASSERT_TRUE(unchanged);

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
      } else if (state == notFound(path)) {
        ++missed;
      } else {
        unexpected.push_back(std::move(state));
      }
      attempts.fetch_add(1);
    }
  });

  constexpr int moves = 100;
  int failedMoves = 0;
  std::string firstFailure;
  for (int move = 0; move < moves; ++move) {
    // Each move waits until the other run has made a whole attempt since the
    // last move, so that the two keep meeting and the other run sees the file
    // both here and gone.
    const int seen = attempts.load();
    while (attempts.load() < seen + 2) std::this_thread::yield();
    const bool away = move % 2 == 0;
    auto moved = away ? os::moveFileIfUnchanged(path, archive, *unchanged)
                      : os::moveFileIfUnchanged(archive, path, *unchanged);
    if (!moved) {
      if (failedMoves++ == 0) firstFailure = moved.error().text;
    }
  }
  done.store(true);
  otherRun.join();

  EXPECT_EQ(failedMoves, 0) << "the first failure: " << firstFailure;
  EXPECT_EQ(unexpected, std::vector<std::string>{});
  EXPECT_GT(refused, 0) << "the other run never met the file";
  EXPECT_GT(missed, 0) << "the other run never met the file's absence";
  EXPECT_EQ(lockState(path), "heldElsewhere") << "the lock stays on the file after every move";
}

// The CSV file is locked through its own open file, so the lock lasts until
// the DAT file has moved, long after the CSV file's handle is closed.
TEST(WindowsFileLock, ALockOnAnOpenFileOutlivesTheFilesHandle) {
  scratch::Folder folder;
  const std::string path = folder / "R1.csv";
  std::optional<FileLock> lock;
  {
    auto writing = File::openForWriting(path);
    ASSERT_TRUE(writing) << writing.error().text;
    auto onFile = FileLock::onOpenFile(*writing);
    ASSERT_TRUE(onFile) << onFile.error().text;
    EXPECT_EQ(onFile->file(), writing->diskIdentity());
    ASSERT_EQ(stateName(onFile->tryLock()), "held");
    lock.emplace(std::move(*onFile));

    // A second writer, in another run or in this one, is refused.
    auto secondWriter = File::openForWriting(path);
    ASSERT_TRUE(secondWriter) << secondWriter.error().text;
    auto secondLock = FileLock::onOpenFile(*secondWriter);
    ASSERT_TRUE(secondLock) << secondLock.error().text;
    EXPECT_EQ(stateName(secondLock->tryLock()), "heldElsewhere");
    EXPECT_EQ(lockState(path), "heldElsewhere");

    // The lock is past every byte: the holder writes and others read.
    ASSERT_TRUE(writing->truncate());
    const std::string rows = "header\r\nrow\r\n";
    os::WriteOutcome written = writing->write(rows);
    ASSERT_FALSE(written.failure) << written.failure->text;
    ASSERT_TRUE(writing->close());
    EXPECT_EQ(scratch::readWhole(path), rows);
  }
  EXPECT_EQ(lockState(path), "heldElsewhere") << "closing the file's handle ended the lock";
  lock.reset();
  EXPECT_EQ(lockState(path), "held") << "the end of the lock object leaves the file locked";
}

TEST(WindowsFileLock, WhatCannotBeLockedOrIsNotThere) {
  scratch::Folder folder;
  ASSERT_TRUE(scratch::makeFolder(folder / "D.DAT"));
  const std::string device = "\\\\.\\NUL";
  const struct {
    const char* what;
    std::string path;
    std::string expected;
  } cases[] = {
      {"a folder", folder / "D.DAT", "<failed: open " + (folder / "D.DAT") + ": is a directory>"},
      {"a device", device, "<failed: open " + device + ": not a regular file>"},
      {"a missing file", folder / "missing.DAT", notFound(folder / "missing.DAT")},
      {"a file in a missing folder", folder / "missing\\R1.DAT",
       "<failed: open " + (folder / "missing\\R1.DAT") + ": " +
           os::windows::systemMessage(ERROR_PATH_NOT_FOUND) + ">"},
  };
  for (const auto& item : cases) {
    EXPECT_EQ(lockState(item.path), item.expected) << item.what;
  }

  auto deviceOutput = File::openForWriting(device);
  ASSERT_TRUE(deviceOutput) << deviceOutput.error().text;
  auto deviceLock = FileLock::onOpenFile(*deviceOutput);
  ASSERT_FALSE(deviceLock);
  EXPECT_EQ(deviceLock.error().text, "open " + device + ": not a regular file");
}

// Names that the system's name rules take for devices are files in a folder.
TEST(WindowsFileLock, FilesWithTheNamesOfDevicesAreLocked) {
  scratch::Folder folder;
  for (const char* name : {"aux.DAT", "CON.dat", "nul.dat", "COM1.dat", "lpt1.DAT", "prn.dat"}) {
    SCOPED_TRACE(name);
    const std::string path = folder / name;
    ASSERT_TRUE(scratch::writeWhole(path, "RD|1"));
    auto lock = FileLock::open(path);
    ASSERT_TRUE(lock) << lock.error().text;
    EXPECT_EQ(stateName(lock->tryLock()), "held");
    EXPECT_EQ(lockState(path), "heldElsewhere");
  }
}

}  // namespace
