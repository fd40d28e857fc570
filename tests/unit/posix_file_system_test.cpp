#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "os/file_system.h"
#include "posix_scratch_folder.h"

namespace {

using Fault = os::FileFault::Kind;

class PosixFileSystem : public scratch::FolderTest {
 protected:
  os::FileSystem& files = os::systemFileSystem();
};

// A rename that never replaces leaves both files where they were when the
// target is taken; a plain rename replaces it.
TEST_F(PosixFileSystem, ARenameThatNeverReplacesLeavesATakenTargetAlone) {
  write("a.dat", "A");
  write("b.dat", "B");
  auto refused = files.renameNoReplace(path("a.dat"), path("b.dat"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Fault::exists);
  EXPECT_EQ(read("a.dat"), "A");
  EXPECT_EQ(read("b.dat"), "B");
  ASSERT_TRUE(files.rename(path("a.dat"), path("b.dat")));
  EXPECT_EQ(read("b.dat"), "A");
  EXPECT_FALSE(files.statusAt(path("a.dat"), os::LinkAtName::keep));
}

}  // namespace
