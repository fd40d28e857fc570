#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "os/file.h"
#include "os/file_lock.h"

namespace {

using os::File;
using os::FileLock;
using State = os::FileLock::State;

class PosixFileLock : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("fbf2csv-lock-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    write("R1.DAT", "RD|1\n");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

 public:  // for the changes a table of cases makes
  std::string path(const std::string& name) const { return (folder_ / name).string(); }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  State lockState(const std::string& name) const {
    auto lock = FileLock::tryLock(path(name));
    EXPECT_TRUE(lock) << lock.error().text;
    return lock ? lock->state() : State::notSupported;
  }

 protected:
  std::filesystem::path folder_;
};

TEST_F(PosixFileLock, HeldUntilTheLockEndsAndThenFreeAgain) {
  {
    auto lock = FileLock::tryLock(path("R1.DAT"));
    ASSERT_TRUE(lock) << lock.error().text;
    EXPECT_EQ(lock->state(), State::held);
    auto reading = File::openForReadingIfStill(path("R1.DAT"), *lock->lockedFile());
    ASSERT_TRUE(reading) << reading.error().text;
    ASSERT_TRUE(reading->has_value());
    EXPECT_EQ(lock->lockedFile(), (*reading)->diskIdentity());
    EXPECT_EQ(lockState("R1.DAT"), State::heldElsewhere);
    // The lock outlives the reading of the file and its move.
    ASSERT_TRUE((*reading)->close());
    ASSERT_TRUE(os::moveFileReplacing(path("R1.DAT"), path("R1.moved")));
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
    ASSERT_TRUE(os::moveFileReplacing(test.path("R1.DAT"), test.path("R1.away")));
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
         ASSERT_TRUE(os::moveFileReplacing(test.path("R1.DAT"), test.path("R1.away")));
         test.write("R1.DAT", "RD|newcomer\n");
       },
       "R1.DAT", "<none>"},
      {"replaced by a pipe",
       [](const PosixFileLock& test) {
         ASSERT_TRUE(os::moveFileReplacing(test.path("R1.DAT"), test.path("R1.away")));
         ASSERT_EQ(mkfifo(test.path("R1.DAT").c_str(), 0600), 0);
       },
       "R1.DAT", "<none>"},
      {"replaced by a folder",
       [](const PosixFileLock& test) {
         ASSERT_TRUE(os::moveFileReplacing(test.path("R1.DAT"), test.path("R1.away")));
         std::filesystem::create_directory(test.path("R1.DAT"));
       },
       "R1.DAT", "<none>"},
      {"in a folder that is a file now", [](const PosixFileLock&) {}, "R1.DAT/R1.DAT", "<none>"},
      {"replaced by a loop of links",
       [](const PosixFileLock& test) {
         ASSERT_TRUE(os::moveFileReplacing(test.path("R1.DAT"), test.path("R1.away")));
         ASSERT_EQ(symlink("R1.DAT", test.path("R1.DAT").c_str()), 0);
       },
       "R1.DAT", "<failed>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(path("R1.DAT"));
    write("R1.DAT", "RD|1\n");
    auto lock = FileLock::tryLock(path("R1.DAT"));
    ASSERT_TRUE(lock) << lock.error().text;
    ASSERT_EQ(lock->state(), State::held);
    c.change(*this);
    auto file = File::openForReadingIfStill(path(c.opened), *lock->lockedFile());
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

TEST_F(PosixFileLock, NothingToLockOrNothingThere) {
  ASSERT_EQ(mkfifo(path("P.DAT").c_str(), 0600), 0);
  std::filesystem::create_directory(path("D.DAT"));
  EXPECT_EQ(lockState("P.DAT"), State::notSupported) << "a pipe, without waiting for a writer";
  EXPECT_EQ(lockState("D.DAT"), State::notSupported);
  auto missing = FileLock::tryLock(path("missing.DAT"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "open " + path("missing.DAT") + ": No such file or directory");
}

}  // namespace
