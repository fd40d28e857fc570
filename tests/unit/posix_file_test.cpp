/*
 * Checks, on real files, which names may be opened for writing and when a converted file may move
 * to its archive name. Both tests walk a table of cases and compare the whole error text, so a
 * change of wording in the file layer shows up here. A case of the move test takes a snapshot
 * through a reading handle, changes the folder by name, then hands that snapshot to the move.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "os/file.h"
#include "posix_scratch_folder.h"

namespace {

using os::File;

class PosixFile : public scratch::FolderTest {
 protected:
  // The base goes first: it sets `folder_` and empties it, and `arc` is made inside.
  void SetUp() override {
    FolderTest::SetUp();
    std::filesystem::create_directories(folder_ / "arc");
  }

 public:
  bool exists(const std::string& name) const {
    // The status is that of the name itself, so a link that leads nowhere still counts as
    // existing.
    return std::filesystem::exists(std::filesystem::symlink_status(path(name)));
  }
};

// A CSV name is opened only as an ordinary file and never through a link:
// whatever else is there is refused before a byte of it changes.
TEST_F(PosixFile, OnlyAnOrdinaryFileIsOpenedForWriting) {
  write("target", "precious");
  ASSERT_EQ(symlink(path("target").c_str(), path("L.csv").c_str()), 0);
  ASSERT_EQ(symlink(path("nowhere").c_str(), path("D.csv").c_str()), 0);
  // Nothing opens the other end of this pipe, so an open that waited for a reader would hang the
  // test.
  ASSERT_EQ(mkfifo(path("P.csv").c_str(), 0600), 0);
  std::filesystem::create_directory(path("F.csv"));
  const struct {
    const char* name;
    const char* cause;
  } cases[] = {
      {"L.csv", "is a symbolic link"},
      {"D.csv", "is a symbolic link"},
      {"P.csv", "not a regular file"},  // without waiting for a reader
      {"F.csv", "is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = File::openForWriting(path(c.name));
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().text, "open " + path(c.name) + ": " + c.cause);
  }
  // A refusal alone does not prove that nothing was touched: an open that followed the links could
  // have emptied `target` or created `nowhere` first.
  EXPECT_EQ(read("target"), "precious");
  EXPECT_FALSE(exists("nowhere"));
  EXPECT_TRUE(exists("L.csv") && exists("D.csv"));
  auto fresh = File::openForWriting(path("R1.csv"));
  ASSERT_TRUE(fresh) << fresh.error().text;
  EXPECT_EQ(fresh->write(std::span<const char>("x", 1)).count, 1u);
}

// The DAT file moves only while its name still names the file converted,
// unchanged; a move that leaves the name on the same file moved nothing.
TEST_F(PosixFile, TheConvertedFileMovesOnlyUnchanged) {
  using Change = std::function<void(const PosixFile&)>;
  const struct {
    const char* what;
    Change change;
    const char* to;
    std::string cause;  // empty: moved
  } cases[] = {
      {"unchanged", [](const PosixFile&) {}, "arc/R1.DAT", ""},
      {"the archive holds an older copy", [](const PosixFile& t) { t.write("arc/R1.DAT", "old"); },
       "arc/R1.DAT", ""},
      {"appended to",
       [](const PosixFile& t) { std::ofstream(t.path("R1.DAT"), std::ios::app) << "RD|2\n"; },
       "arc/R1.DAT", "changed while it was converted"},
      {"rewritten in place, one byte more",
       [](const PosixFile& t) { t.write("R1.DAT", "RD|1|\n"); }, "arc/R1.DAT",
       "changed while it was converted"},
      {"replaced by a newcomer",
       [](const PosixFile& t) {
         // The newcomer has the same five bytes, so its size cannot give it away. It is written
         // beside the old file, so the two exist at once and cannot share an identity.
         t.write("new.tmp", "RD|1\n");
         std::filesystem::rename(t.path("new.tmp"), t.path("R1.DAT"));
       },
       "arc/R1.DAT", "changed while it was converted"},
      {"gone", [](const PosixFile& t) { std::filesystem::remove(t.path("R1.DAT")); }, "arc/R1.DAT",
       "changed while it was converted"},
      {"the archive folder is the source folder", [](const PosixFile&) {}, "R1.DAT",
       "nothing moved: the archive name already names this file"},
      {"the archive holds a link of the file",
       [](const PosixFile& t) {
         // POSIX rename between two names of one file succeeds and does nothing, so success alone
         // would not show a move.
         std::filesystem::create_hard_link(t.path("R1.DAT"), t.path("arc/R1.DAT"));
       },
       "arc/R1.DAT", "nothing moved: the archive name already names this file"},
      {"the archive folder is missing",
       [](const PosixFile& t) { std::filesystem::remove_all(t.path("arc")); }, "arc/R1.DAT",
       "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Earlier cases leave a moved file or no `arc` behind, so each one starts from a new folder.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / "arc");
    write("R1.DAT", "RD|1\n");
    std::optional<os::FileSnapshot> converted;
    {
      auto file = File::openForReading(path("R1.DAT"));
      ASSERT_TRUE(file) << file.error().text;
      converted = file->snapshot();
      ASSERT_TRUE(converted);
    }
    c.change(*this);
    auto moved = os::moveFileIfUnchanged(path("R1.DAT"), path(c.to), *converted);
    if (c.cause.empty()) {
      EXPECT_TRUE(moved) << moved.error().text;
      EXPECT_FALSE(exists("R1.DAT"));
      // Where the archive held "old", this also shows that the older copy was replaced.
      EXPECT_EQ(read(c.to), "RD|1\n");
    } else {
      ASSERT_FALSE(moved);
      EXPECT_EQ(moved.error().text, "rename " + path("R1.DAT") + " " + path(c.to) + ": " + c.cause);
    }
  }
}

}  // namespace
