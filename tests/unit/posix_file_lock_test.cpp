#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "os/file.h"
#include "os/file_lock.h"
#include "posix_scratch_folder.h"

namespace {

using os::File;
using os::FileLock;
using State = os::FileLock::State;

class PosixFileLock : public scratch::FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    write("R1.DAT", "RD|1\n");
  }

 public:
  State lockState(const std::string& name) const {
    auto lock = FileLock::open(path(name));
    EXPECT_TRUE(lock) << lock.error().text;
    return lock ? lock->tryLock() : State::notSupported;
  }
};

TEST_F(PosixFileLock, HeldUntilTheLockEndsAndThenFreeAgain) {
  {
    auto lock = FileLock::open(path("R1.DAT"));
    ASSERT_TRUE(lock) << lock.error().text;
    EXPECT_EQ(lock->tryLock(), State::held);
    auto reading = File::openForReadingIfStill(path("R1.DAT"), lock->file());
    ASSERT_TRUE(reading) << reading.error().text;
    ASSERT_TRUE(reading->has_value());
    EXPECT_EQ(lock->file(), (*reading)->diskIdentity());
    EXPECT_EQ(lockState("R1.DAT"), State::heldElsewhere);
    // The lock outlives the reading of the file and its move.
    ASSERT_TRUE((*reading)->close());
    std::filesystem::rename(path("R1.DAT"), path("R1.moved"));
    EXPECT_EQ(lockState("R1.moved"), State::heldElsewhere);
  }
  EXPECT_EQ(lockState("R1.moved"), State::held);
}

// Once the lock is held, the path is opened again for reading: the locked
// file itself, or none when the path has lost it (without waiting for a pipe
// that took its name); anything else is a failure.
TEST_F(PosixFileLock, TheLockedFileIsOpenedAgainOnlyWhileThePathNamesIt) {
  using Change = void (*)(const PosixFileLock& test);
  auto moveAway = [](const PosixFileLock& test) {
    std::filesystem::rename(test.path("R1.DAT"), test.path("R1.away"));
  };
  const struct {
    const char* what;
    Change change;
    const char* opened;    // the name opened again
    std::string expected;  // the bytes read, "<none>" or the failure
  } cases[] = {
      {"unchanged", [](const PosixFileLock&) {}, "R1.DAT", "RD|1\n"},
      {"moved away", moveAway, "R1.DAT", "<none>"},
      {"replaced by a newcomer",
       [](const PosixFileLock& test) {
         std::filesystem::rename(test.path("R1.DAT"), test.path("R1.away"));
         test.write("R1.DAT", "RD|newcomer\n");
       },
       "R1.DAT", "<none>"},
      {"replaced by a pipe",
       [](const PosixFileLock& test) {
         std::filesystem::rename(test.path("R1.DAT"), test.path("R1.away"));
         ASSERT_EQ(mkfifo(test.path("R1.DAT").c_str(), 0600), 0);
       },
       "R1.DAT", "<none>"},
      {"replaced by a folder",
       [](const PosixFileLock& test) {
         std::filesystem::rename(test.path("R1.DAT"), test.path("R1.away"));
         std::filesystem::create_directory(test.path("R1.DAT"));
       },
       "R1.DAT", "<none>"},
      {"in a folder that is a file now", [](const PosixFileLock&) {}, "R1.DAT/R1.DAT", "<none>"},
      {"replaced by a loop of links",
       [](const PosixFileLock& test) {
         std::filesystem::rename(test.path("R1.DAT"), test.path("R1.away"));
         ASSERT_EQ(symlink("R1.DAT", test.path("R1.DAT").c_str()), 0);
       },
       "R1.DAT", "<failed>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(path("R1.DAT"));
    write("R1.DAT", "RD|1\n");
    auto lock = FileLock::open(path("R1.DAT"));
    ASSERT_TRUE(lock) << lock.error().text;
    ASSERT_EQ(lock->tryLock(), State::held);
    c.change(*this);
    auto file = File::openForReadingIfStill(path(c.opened), lock->file());
    if (!file) {
      EXPECT_EQ(c.expected, "<failed>");
      EXPECT_EQ(file.error().text,
                "open " + path(c.opened) + ": Too many levels of symbolic links");
      continue;
    }
    std::string content = "<none>";
    if (*file) {
      char bytes[32] = {};
      content.assign(bytes, (**file).read(bytes).count);
    }
    EXPECT_EQ(content, c.expected);
  }
}

// Only an ordinary file is opened for the lock, and nothing at a name is
// waited for: a pipe without a writer, also behind a link, or a device.
TEST_F(PosixFileLock, OnlyAnOrdinaryFileIsOpenedForTheLock) {
  ASSERT_EQ(mkfifo(path("P.DAT").c_str(), 0600), 0);
  ASSERT_EQ(symlink(path("P.DAT").c_str(), path("LP.DAT").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", path("Z.DAT").c_str()), 0);
  ASSERT_EQ(symlink(path("R1.DAT").c_str(), path("L.DAT").c_str()), 0);
  std::filesystem::create_directory(path("D.DAT"));
  const struct {
    const char* name;
    std::string failure;  // empty: opened
  } cases[] = {
      {"P.DAT", "not a regular file"},
      {"LP.DAT", "not a regular file"},
      {"Z.DAT", "not a regular file"},
      {"D.DAT", "is a directory"},
      {"missing.DAT", "No such file or directory"},
      {"L.DAT", ""},  // a link to an ordinary file leads to that file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto lock = FileLock::open(path(c.name));
    if (c.failure.empty()) {
      ASSERT_TRUE(lock) << lock.error().text;
      EXPECT_EQ(lock->tryLock(), State::held);
    } else {
      ASSERT_FALSE(lock);
      EXPECT_EQ(lock.error().text, "open " + path(c.name) + ": " + c.failure);
    }
  }
}

// Two locks on one file in one process refuse each other as two runs would,
// also when they come through two names of the file.
TEST_F(PosixFileLock, TwoOpensOfOneFileRefuseEachOther) {
  ASSERT_EQ(link(path("R1.DAT").c_str(), path("R2.DAT").c_str()), 0);
  auto first = FileLock::open(path("R1.DAT"));
  auto second = FileLock::open(path("R2.DAT"));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->file(), second->file());
  EXPECT_EQ(first->tryLock(), State::held);
  EXPECT_EQ(second->tryLock(), State::heldElsewhere);
}

// The lock of a CSV file is taken on a handle of its own to the open file, so
// it outlives the close of the file and ends with the lock object.
TEST_F(PosixFileLock, TheLockOfAnOpenFileOutlivesTheFile) {
  std::optional<FileLock> kept;
  {
    auto csv = File::openForWriting(path("R1.csv"));
    ASSERT_TRUE(csv) << csv.error().text;
    auto lock = FileLock::onOpenFile(*csv);
    ASSERT_TRUE(lock) << lock.error().text;
    EXPECT_EQ(lock->tryLock(), State::held);
    EXPECT_EQ(lock->file(), csv->diskIdentity());
    auto other = File::openForWriting(path("R1.csv"));
    ASSERT_TRUE(other);
    auto otherLock = FileLock::onOpenFile(*other);
    ASSERT_TRUE(otherLock);
    EXPECT_EQ(otherLock->tryLock(), State::heldElsewhere);
    ASSERT_TRUE(csv->close());
    kept.emplace(std::move(*lock));
  }
  EXPECT_EQ(lockState("R1.csv"), State::heldElsewhere) << "the file is closed, the lock stays";
  kept.reset();
  EXPECT_EQ(lockState("R1.csv"), State::held);
}

}  // namespace
