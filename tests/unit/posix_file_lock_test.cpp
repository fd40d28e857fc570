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

  std::string path(const std::string& name) const { return (folder_ / name).string(); }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  State lockState(const std::string& name) const {
    auto lock = FileLock::tryLock(path(name));
    EXPECT_TRUE(lock) << lock.error().text;
    return lock ? lock->state() : State::notSupported;
  }

  std::filesystem::path folder_;
};

TEST_F(PosixFileLock, HeldUntilTheLockEndsAndThenFreeAgain) {
  {
    auto lock = FileLock::tryLock(path("R1.DAT"));
    ASSERT_TRUE(lock) << lock.error().text;
    EXPECT_EQ(lock->state(), State::held);
    auto reading = File::openForReading(path("R1.DAT"));
    ASSERT_TRUE(reading);
    EXPECT_EQ(lock->lockedFile(), reading->diskIdentity());
    EXPECT_EQ(lockState("R1.DAT"), State::heldElsewhere);
    // The lock outlives the reading of the file and its move.
    ASSERT_TRUE(reading->close());
    ASSERT_TRUE(os::moveFileReplacing(path("R1.DAT"), path("R1.moved")));
    EXPECT_EQ(lockState("R1.moved"), State::heldElsewhere);
  }
  EXPECT_EQ(lockState("R1.moved"), State::held);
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
