// What a power cut leaves of the simulated file system's names: never less
// than a journaling file system keeps, so that a promise the simulation finds
// broken is the program's fault.

#include <gtest/gtest.h>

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

}  // namespace
