// One contract for the seam of file operations: the same behaviours asked of
// the simulated file system and of the system's own half (POSIX on Linux, the
// Windows half under Wine), so that the simulation tests the world the
// program meets. Everything is set up through the seam itself.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "os/file_system.h"
#include "os/path_rules.h"
#include "simulated_file_system.h"

namespace {

using Fault = os::FileFault::Kind;
using Kind = os::FileStatus::Kind;

// A folder of the file system under test, empty at the start.
class Place {
 public:
  // The fixture holds its place through a Place pointer, so the destructor must be virtual for
  // SystemPlace to remove its folder.
  virtual ~Place() = default;
  virtual os::FileSystem& files() = 0;
  virtual std::string folder() const = 0;
  std::string operator/(const std::string& name) const {
    // The host's path style joins the names for the simulated places too, even under the Windows
    // rule of names.
    return os::joinPath(folder(), name, os::kNativePathStyle);
  }
};

class SimulatedPlace final : public Place {
 public:
  // Each place owns a file system of its own, set up with the folder t, so nothing carries over
  // from one test to the next.
  explicit SimulatedPlace(sim::NameRule rule) : files_({"t"}, rule) {}
  os::FileSystem& files() override { return files_; }
  std::string folder() const override { return "t"; }

 private:
  sim::SimulatedFileSystem files_;
};

class SystemPlace final : public Place {
 public:
  SystemPlace() {
    // The counter tells apart the folders made in one process, the random number those of
    // processes running at the same time. The first folder's name ends in -1, the next one's in
    // -2.
    static std::atomic<int> made = 0;
    path_ =
        std::filesystem::temp_directory_path() /
        ("fbf2csv-seam-" + std::to_string(std::random_device{}()) + "-" + std::to_string(++made));
    // This overload throws when the system can't make the folder, so a test stops here instead of
    // running without one.
    std::filesystem::create_directory(path_);
  }
  ~SystemPlace() override {
    // An exception leaving a destructor would end the whole test program, so an error of the
    // removal is put here and dropped.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  os::FileSystem& files() override { return os::systemFileSystem(); }
  std::string folder() const override { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// The simulated file system with each rule of names, and the system's half,
// whose rule is the host's.
enum class Half { simulated, simulatedWindows, system };

// Each TEST_P below runs once for each Half. gtest builds a new fixture for every run, so a test
// starts from an empty folder and makes whatever it needs itself.
class SeamContract : public testing::TestWithParam<Half> {
 protected:
  void SetUp() override {
    if (GetParam() == Half::simulated) {
      place_ = std::make_unique<SimulatedPlace>(sim::NameRule::bytes);
    } else if (GetParam() == Half::simulatedWindows) {
      place_ = std::make_unique<SimulatedPlace>(sim::NameRule::windows);
    } else {
      place_ = std::make_unique<SystemPlace>();
    }
  }
  os::FileSystem& files() { return place_->files(); }
  // The simulated Windows rule ignores the host, while the system's half follows it: the same test
  // expects false for Half::system on Linux and true in a Windows build.
  bool comparesAsWindows() const {
    return GetParam() == Half::simulatedWindows ||
           (GetParam() == Half::system && os::kNativePathStyle == os::PathStyle::windows);
  }
  std::string folder() const { return place_->folder(); }
  std::string at(const std::string& name) const { return *place_ / name; }

  // A file of the content, made through the seam.
  void make(const std::string& name, const std::string& content) {
    // A writing open creates a missing file but keeps the content of one that exists, and nothing
    // here truncates, so the name should be new to the test.
    auto handle = files().open(at(name), os::OpenMode::writing, os::Waiting::never);
    // A fatal assertion in this helper returns from make alone; the calling test is marked as
    // failed but goes on.
    ASSERT_TRUE(handle) << handle.error().message;
    os::OpenHandle file(files(), *handle);
    std::size_t written = 0;
    // A write may take fewer bytes than it was offered. If the first takes 2 of the 3 bytes of
    // "abc", the next is offered just "c". The loop ends only if each successful write takes at
    // least one byte.
    while (written < content.size()) {
      auto took = files().write(*handle, std::span(content).subspan(written));
      ASSERT_TRUE(took) << took.error().message;
      written += *took;
    }
    ASSERT_TRUE(file.close());
  }

  // A failed open doesn't fail the test here: its message comes back in angle brackets, so the
  // caller's comparison fails and shows the reason.
  std::string contentOf(const std::string& name) {
    auto handle = files().open(at(name), os::OpenMode::reading, os::Waiting::never);
    if (!handle) return "<" + handle.error().message + ">";
    os::OpenHandle file(files(), *handle);
    std::string content;
    char buffer[64];
    for (;;) {
      auto got = files().read(*handle, buffer);
      // Zero bytes mean the end of the file. A read error stops the loop too, and the caller then
      // gets the bytes read so far.
      if (!got || *got == 0) break;
      content.append(buffer, *got);
    }
    return content;
  }

  // A name whose status can't be had gives a default identity, and two such names compare equal.
  // Ask for names the test knows to exist.
  os::FileIdentity identityOf(const std::string& name) {
    auto status = files().statusAt(at(name), os::LinkAtName::keep);
    return status ? status->snapshot.identity : os::FileIdentity{};
  }

 private:
  // Goes with the fixture, after the locals of the test body, and that is when a SystemPlace
  // deletes its folder.
  std::unique_ptr<Place> place_;
};

TEST_P(SeamContract, WhatEachOpenModeOpens) {
  make("file.dat", "abc");
  ASSERT_TRUE(files().makeFolder(at("folder")));
  // Exactly one of opens and refused is set in each case; the loop below picks its branch by
  // refused and dereferences opens in the other.
  struct Case {
    std::string name;
    os::OpenMode mode;
    std::optional<Kind> opens;     // what the handle's status says, if it opens
    std::optional<Fault> refused;  // else the kind of the refusal
  };
  // No case opens missing.dat for writing, because that would create it. A path that leads through
  // file.dat counts as gone in all three modes, just like a missing name.
  const Case cases[] = {
      {"file.dat", os::OpenMode::lock, Kind::ordinary, std::nullopt},
      {"file.dat", os::OpenMode::reading, Kind::ordinary, std::nullopt},
      {"file.dat", os::OpenMode::writing, Kind::ordinary, std::nullopt},
      {"folder", os::OpenMode::lock, Kind::directory, std::nullopt},
      {"folder", os::OpenMode::reading, Kind::directory, std::nullopt},
      {"folder", os::OpenMode::writing, std::nullopt, Fault::isDirectory},
      {"missing.dat", os::OpenMode::lock, std::nullopt, Fault::gone},
      {"missing.dat", os::OpenMode::reading, std::nullopt, Fault::gone},
      {"no/such/folder.dat", os::OpenMode::writing, std::nullopt, Fault::gone},
      {"file.dat/inner.dat", os::OpenMode::lock, std::nullopt, Fault::gone},
      {"file.dat/inner.dat", os::OpenMode::reading, std::nullopt, Fault::gone},
      {"file.dat/inner.dat", os::OpenMode::writing, std::nullopt, Fault::gone},
  };
  for (const Case& c : cases) {
    // The trace names the case in every failure message, which the shared assertions in the loop
    // could not do by themselves.
    SCOPED_TRACE(c.name + " mode " + std::to_string(static_cast<int>(c.mode)));
    auto handle = files().open(at(c.name), c.mode, os::Waiting::never);
    if (c.refused) {
      ASSERT_FALSE(handle);
      EXPECT_EQ(handle.error().kind, *c.refused) << handle.error().message;
      continue;
    }
    ASSERT_TRUE(handle) << handle.error().message;
    os::OpenHandle opened(files(), *handle);
    auto status = files().status(*handle);
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(status->kind, *c.opens);
  }
  EXPECT_EQ(contentOf("file.dat"), "abc") << "a writing open keeps the content";
}

TEST_P(SeamContract, AWritingOpenCreatesAndFindsOneFile) {
  make("new.csv", "");
  auto status = files().statusAt(at("new.csv"), os::LinkAtName::keep);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status->kind, Kind::ordinary);
  EXPECT_EQ(status->links, 1u);
  auto again = files().open(at("new.csv"), os::OpenMode::writing, os::Waiting::never);
  ASSERT_TRUE(again);
  os::OpenHandle file(files(), *again);
  auto through = files().status(*again);
  ASSERT_TRUE(through);
  // The status by name and the status through the handle must agree on the identity, which shows
  // that the second open found the first file and made no new one.
  EXPECT_EQ(through->snapshot.identity, status->snapshot.identity);
  ASSERT_TRUE(files().write(*again, std::string_view("xyz")));
  // Truncating takes no length: it empties the file even though three bytes were just written
  // through this handle.
  ASSERT_TRUE(files().truncate(*again));
  ASSERT_TRUE(files().sync(*again));
  // The writing handle has not been closed yet, so this also asks that a file can be opened for
  // reading beside it.
  EXPECT_EQ(contentOf("new.csv"), "");
}

TEST_P(SeamContract, RenamesReplaceOrNeverReplace) {
  make("a.dat", "A");
  make("b.dat", "B");
  auto refused = files().renameNoReplace(at("a.dat"), at("b.dat"));
  ASSERT_FALSE(refused);
  // A file system may lack this kind of rename. The skip leaves the test at once, so the plain
  // renames below are not asked of it either.
  if (refused.error().kind == Fault::notSupported) GTEST_SKIP() << "no rename that never replaces";
  EXPECT_EQ(refused.error().kind, Fault::exists) << refused.error().message;
  EXPECT_EQ(contentOf("b.dat"), "B");
  ASSERT_TRUE(files().renameNoReplace(at("a.dat"), at("c.dat")));
  EXPECT_EQ(files().statusAt(at("a.dat"), os::LinkAtName::keep).error().kind, Fault::gone);
  // By now c.dat holds "A" and b.dat still holds "B", so reading "A" from b.dat afterwards proves
  // the replacement.
  ASSERT_TRUE(files().rename(at("c.dat"), at("b.dat")));
  EXPECT_EQ(contentOf("b.dat"), "A");
  auto missing = files().rename(at("gone.dat"), at("b.dat"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, Fault::gone);
}

TEST_P(SeamContract, ALinkIsASecondNameAndNeverReplaces) {
  make("a.dat", "A");
  make("b.dat", "B");
  ASSERT_TRUE(files().link(at("a.dat"), at("second.dat")));
  EXPECT_EQ(identityOf("second.dat"), identityOf("a.dat"));
  // The count belongs to the file and not to the name: asked through a.dat it is 2 with the link
  // and 1 again once second.dat is removed.
  EXPECT_EQ(files().statusAt(at("a.dat"), os::LinkAtName::keep)->links, 2u);
  auto taken = files().link(at("a.dat"), at("b.dat"));
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().kind, Fault::exists) << taken.error().message;
  ASSERT_TRUE(files().remove(at("second.dat")));
  EXPECT_EQ(files().statusAt(at("a.dat"), os::LinkAtName::keep)->links, 1u);
  auto missing = files().remove(at("second.dat"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, Fault::gone);
}

TEST_P(SeamContract, ALockKeepsOutEveryOtherOpenFile) {
  make("a.dat", "A");
  // Both opens come from this one process, so a lock owned by the process would let the second
  // through. The contract wants a lock that belongs to the open file.
  auto first = files().open(at("a.dat"), os::OpenMode::lock, os::Waiting::never);
  auto second = files().open(at("a.dat"), os::OpenMode::lock, os::Waiting::never);
  ASSERT_TRUE(first && second);
  os::OpenHandle one(files(), *first);
  os::OpenHandle other(files(), *second);
  ASSERT_EQ(files().tryLock(*first), os::LockState::held);
  EXPECT_EQ(files().tryLock(*second), os::LockState::heldElsewhere);
  // The duplicate shares the lock of the first handle, so the lock ends only when both are closed,
  // in either order.
  auto copy = files().duplicate(*first);
  ASSERT_TRUE(copy);
  ASSERT_TRUE(one.close());
  EXPECT_EQ(files().tryLock(*second), os::LockState::heldElsewhere)
      << "the lock outlives the first handle while a duplicate is open";
  // No OpenHandle was given the copy, so it is closed directly. It is the last handle on the lock,
  // and the second open can now take it.
  ASSERT_TRUE(files().close(*copy));
  EXPECT_EQ(files().tryLock(*second), os::LockState::held);
}

TEST_P(SeamContract, AListingGivesEachEntryWithItsIdentity) {
  make("a.dat", "A");
  make("B.DAT", "B");
  ASSERT_TRUE(files().makeFolder(at("sub")));
  auto entries = files().list(folder());
  ASSERT_TRUE(entries) << entries.error().text;
  std::map<std::string, os::FileIdentity> listed;
  // Keyed by name, so the order of the listing doesn't matter. A size of 3 also shows that the
  // folder's own dot entries are left out.
  for (const os::FolderEntry& entry : *entries) listed[entry.name] = entry.identity;
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed.at("a.dat"), identityOf("a.dat"));
  // The lookup compares bytes, so a listing must give B.DAT in the case it was made with, also
  // where names compare without case.
  EXPECT_EQ(listed.at("B.DAT"), identityOf("B.DAT"));
  EXPECT_TRUE(listed.contains("sub"));
  auto missing = files().list(at("missing"));
  ASSERT_FALSE(missing);
  // A listing fails with a text and not with a kind of fault, so the start of the text is what can
  // be compared.
  EXPECT_TRUE(missing.error().text.starts_with("open " + at("missing") + ": "))
      << missing.error().text;
}

TEST_P(SeamContract, FoldersAreMadeRemovedAndSynced) {
  ASSERT_TRUE(files().makeFolder(at("sub")));
  auto again = files().makeFolder(at("sub"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, Fault::exists);
  // The file keeps sub from being empty, which the refused removal below depends on; it has to go
  // before the folder can.
  make("sub/x.dat", "X");
  ASSERT_TRUE(files().syncFolder(at("sub")));
  auto full = files().removeFolder(at("sub"));
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().kind, Fault::notEmpty) << full.error().message;
  ASSERT_TRUE(files().remove(at("sub/x.dat")));
  ASSERT_TRUE(files().removeFolder(at("sub")));
  auto gone = files().syncFolder(at("sub"));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, Fault::gone);
}

// A folder at a name where a file is wanted, and a file where a folder is: the
// same kind from every half, whatever error its system gives.
TEST_P(SeamContract, AFolderWhereAFileIsWantedAndAFileWhereAFolderIs) {
  make("file.dat", "F");
  make("moved.dat", "M");
  ASSERT_TRUE(files().makeFolder(at("folder")));
  // Success becomes an empty optional, which equals no Fault, so an operation that wrongly
  // succeeds fails its expectation instead of reading an error that isn't there.
  const auto kindOf = [](const os::FileResult<>& result) {
    return result ? std::optional<Fault>() : std::optional(result.error().kind);
  };
  EXPECT_EQ(kindOf(files().rename(at("moved.dat"), at("folder"))), Fault::isDirectory);
  EXPECT_EQ(kindOf(files().removeFolder(at("file.dat"))), Fault::gone);
  EXPECT_EQ(kindOf(files().syncFolder(at("file.dat"))), Fault::gone);
  EXPECT_EQ(kindOf(files().makeFolder(at("file.dat/sub"))), Fault::gone);
  auto through = files().statusAt(at("file.dat/inner.dat"), os::LinkAtName::keep);
  ASSERT_FALSE(through);
  EXPECT_EQ(through.error().kind, Fault::gone) << through.error().message;
  // The refused operations must also leave both files as they were: moved.dat under its old name,
  // and file.dat not removed as if it were a folder.
  EXPECT_EQ(contentOf("moved.dat"), "M");
  EXPECT_EQ(contentOf("file.dat"), "F");
}

TEST_P(SeamContract, NamesCompareAsTheSystemDoes) {
  make("North_20240315.dat", "N");
  auto otherCase = files().statusAt(at("NORTH_20240315.DAT"), os::LinkAtName::keep);
  EXPECT_EQ(otherCase.has_value(), comparesAsWindows());
  // Under a rule of bytes the lookup has failed and holds no status, so the line below must not be
  // reached.
  if (!comparesAsWindows()) return;
  EXPECT_EQ(otherCase->snapshot.identity, identityOf("North_20240315.dat"));
}

INSTANTIATE_TEST_SUITE_P(EveryHalf, SeamContract,
                         testing::Values(Half::simulated, Half::simulatedWindows, Half::system),
                         [](const testing::TestParamInfo<Half>& half) {
                           // gtest needs a distinct name for each parameter, made of letters,
                           // digits and underscores. With no default branch, a compiler can warn
                           // when a new Half has no case here.
                           switch (half.param) {
                             case Half::simulated:
                               return "Simulated";
                             case Half::simulatedWindows:
                               return "SimulatedWindows";
                             case Half::system:
                               break;
                           }
                           return "System";
                         });

}  // namespace
