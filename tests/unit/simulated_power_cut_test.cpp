// What a power cut leaves of the simulated file system's names: never less
// than a journaling file system keeps, so that a promise the simulation finds
// broken is the program's fault.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "simulated_file_system.h"

namespace {

// A file renamed out of a folder that is then removed, as one run puts back
// a leftover while another removes the folder it found empty: whichever of
// the three changes a power cut undoes, the file keeps a name.
TEST(SimulatedPowerCut, AFileRenamedOutOfARemovedFolderKeepsAName) {
  for (unsigned undone = 0; undone < 8; ++undone) {
    sim::SimulatedFileSystem files({"in", "in/p"});
    const auto file = files.createFile("in/p/F.dat", "S1");
    ASSERT_TRUE(files.renameNoReplace("in/p/F.dat", "in/F.dat"));
    ASSERT_TRUE(files.removeFolder("in/p"));
    unsigned change = 0;
    files.powerCut([&] { return ((undone >> change++) & 1U) != 0; });
    const std::vector<std::string> names = files.namesOf(file);
    EXPECT_FALSE(names.empty()) << "changes undone: " << undone;
    if (!files.isFolder("in/p")) {
      EXPECT_EQ(names, std::vector<std::string>{"in/F.dat"}) << "changes undone: " << undone;
    }
  }
}

// The removed folder cannot be synced: a sync of its parent makes the move
// out of it and its removal last.
TEST(SimulatedPowerCut, ASyncOfTheParentMakesTheMoveAndTheRemovalLast) {
  sim::SimulatedFileSystem files({"in", "in/p"});
  const auto file = files.createFile("in/p/F.dat", "S1");
  ASSERT_TRUE(files.renameNoReplace("in/p/F.dat", "in/F.dat"));
  ASSERT_TRUE(files.removeFolder("in/p"));
  ASSERT_TRUE(files.syncFolder("in"));
  files.powerCut([] { return true; });
  EXPECT_FALSE(files.isFolder("in/p"));
  EXPECT_EQ(files.namesOf(file), std::vector<std::string>{"in/F.dat"});
}

// What a power cut leaves of one rename of the program's, `src/a` to
// `dst/a`, after the steps of each case (and what the world did before it):
// a rename keeps one of its names, and a change in a folder synced since
// lasts. The cut undoes every change still waiting, or, where `undo` says,
// each in its order as it says.
struct Case {
  const char* name;
  std::function<void(sim::SimulatedFileSystem&)> after;
  std::vector<std::string> src;
  std::vector<std::string> dst;
  std::vector<bool> undo = {};
  std::function<void(sim::SimulatedFileSystem&)> before = [](sim::SimulatedFileSystem&) {};
};

void sync(sim::SimulatedFileSystem& files, const std::string& folder) {
  ASSERT_TRUE(files.syncFolder(folder).has_value());
}

const Case kCases[] = {
    {"nothing synced: the old name", [](sim::SimulatedFileSystem&) {}, {"a"}, {}},
    {"only the old folder synced: the old name",
     [](sim::SimulatedFileSystem& files) { sync(files, "src"); },
     {"a"},
     {}},
    {"only the new folder synced: both names",
     [](sim::SimulatedFileSystem& files) { sync(files, "dst"); },
     {"a"},
     {"a"}},
    {"both folders synced: the new name",
     [](sim::SimulatedFileSystem& files) {
       sync(files, "dst");
       sync(files, "src");
     },
     {},
     {"a"}},
    // Another program replaces the new name (its change lasts at once): the
    // renamed file has no name left, and must not come back at its old one.
    {"new name replaced by another program, both folders synced",
     [](sim::SimulatedFileSystem& files) {
       files.createFile("dst/a", "other");
       sync(files, "dst");
       sync(files, "src");
     },
     {},
     {"a"}},
    {"new name replaced after it lasted, old folder synced later",
     [](sim::SimulatedFileSystem& files) {
       sync(files, "dst");
       files.createFile("dst/a", "other");
       sync(files, "src");
     },
     {},
     {"a"}},
    {"new name replaced, old folder not synced: the old name may come back",
     [](sim::SimulatedFileSystem& files) {
       files.createFile("dst/a", "other");
       sync(files, "dst");
     },
     {"a"},
     {"a"}},
    // Renamed back, and the way back lasts only in the folder it left: the
    // first rename's removal kept and the way back's new name undone must
    // not leave the file without a name.
    {"renamed back, only the new folder synced, the first removal kept",
     [](sim::SimulatedFileSystem& files) {
       ASSERT_TRUE(files.renameNoReplace("dst/a", "src/a").has_value());
       sync(files, "dst");
     },
     {"a"},
     {},
     {false, true}},
    // Another program gave the file a name of its own first, as the sweeper
    // moves an archived name out of the folders while a power cut left the
    // file's DAT name: that name is none of the rename's, and the rename
    // still keeps one of its own.
    {"a name another program gave the file, the removal kept and the new name undone",
     [](sim::SimulatedFileSystem&) {},
     {"a"},
     {},
     {true, false},
     [](sim::SimulatedFileSystem& files) { ASSERT_TRUE(files.addName("src/a", "elsewhere/b")); }},
    {"a name another program gave the file, both folders synced: the new name",
     [](sim::SimulatedFileSystem& files) {
       sync(files, "dst");
       sync(files, "src");
     },
     {},
     {"a"},
     {},
     [](sim::SimulatedFileSystem& files) { ASSERT_TRUE(files.addName("src/a", "elsewhere/b")); }},
};

TEST(SimulatedPowerCut, ARenameLastsAsItsFoldersWereSynced) {
  for (const Case& c : kCases) {
    sim::SimulatedFileSystem files({"src", "dst", "elsewhere"});
    const auto renamed = files.createFile("src/a", "mine");
    c.before(files);
    ASSERT_TRUE(files.renameNoReplace("src/a", "dst/a").has_value()) << c.name;
    c.after(files);
    std::size_t asked = 0;
    files.powerCut([&] { return asked < c.undo.size() ? c.undo[asked++] : true; });
    EXPECT_EQ(files.namesIn("src"), c.src) << c.name;
    EXPECT_EQ(files.namesIn("dst"), c.dst) << c.name;
    if (!c.src.empty()) {
      EXPECT_EQ(files.nodeAt("src/a"), renamed) << c.name;
    }
  }
}

}  // namespace
