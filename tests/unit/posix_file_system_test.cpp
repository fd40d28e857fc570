#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "os/file_system.h"
#include "posix_scratch_folder.h"

namespace {

using Fault = os::FileFault::Kind;
using Kind = os::FileStatus::Kind;
using os::LinkAtName;
using os::OpenMode;
using os::Waiting;

class PosixFileSystem : public scratch::FolderTest {
 protected:
  os::FileSystem& files = os::systemFileSystem();

 public:
  void symlinkTo(const std::string& target, const std::string& name) const {
    ASSERT_EQ(symlink(target.c_str(), path(name).c_str()), 0) << name;
  }
  void pipe(const std::string& name) const {
    ASSERT_EQ(mkfifo(path(name).c_str(), 0600), 0) << name;
  }
  void folder(const std::string& name) const { std::filesystem::create_directory(path(name)); }
  bool exists(const std::string& name) const {
    return std::filesystem::exists(std::filesystem::symlink_status(path(name)));
  }

  // Every entry of the scratch folder: a file's bytes, "-> target" for a
  // symbolic link, "<folder>" or "<pipe>".
  std::map<std::string, std::string> tree() const {
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      const std::string name = entry.path().filename().string();
      if (entry.is_symlink()) {
        entries[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
      } else if (entry.is_directory()) {
        entries[name] = "<folder>";
      } else if (entry.is_fifo()) {
        entries[name] = "<pipe>";
      } else {
        entries[name] = read(name);
      }
    }
    return entries;
  }
};

// Opens a pipe that an open blocks on for a reader, should the open under
// test wait after all: the test then fails instead of hanging. It steps in
// only after minutes, so that an open that merely waited for a busy machine
// never counts as one that blocked.
class PipeRescue {
 public:
  explicit PipeRescue(std::string pipePath) : pipe_(std::move(pipePath)) {
    thread_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      if (done_.wait_for(lock, std::chrono::minutes(10), [this] { return finished_; })) return;
      rescued_ = true;
      const int writer = ::open(pipe_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      const int reader = ::open(pipe_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) ::close(writer);
      if (reader >= 0) ::close(reader);
    });
  }
  // Whether the open had to be released.
  bool finish() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    done_.notify_one();
    thread_.join();
    return rescued_;
  }
  ~PipeRescue() {
    if (thread_.joinable()) finish();
  }

 private:
  std::string pipe_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  bool rescued_ = false;
  std::thread thread_;
};

// Each mode opens what its rules allow, a pipe without waiting for the other
// end, and the writing open never through a link; the handle is not handed
// to programs the process starts, and only the lock's handle keeps the open's
// never-waiting flag (reads and writes wait as usual).
TEST_F(PosixFileSystem, EachOpenModeOpensWhatItsRulesAllow) {
  write("R1.DAT", "RD|1\n");
  write("target", "precious");
  symlinkTo(path("R1.DAT"), "L.DAT");
  symlinkTo(path("target"), "L.csv");
  symlinkTo(path("nowhere"), "D.csv");
  pipe("P.DAT");
  folder("F.DAT");
  const struct {
    const char* name;
    OpenMode mode;
    std::optional<Kind> opened;  // the status of the handle, or
    Fault fault;                 // the fault of the open
  } cases[] = {
      {"R1.DAT", OpenMode::lock, Kind::ordinary, {}},
      {"L.DAT", OpenMode::lock, Kind::ordinary, {}},  // a link leads to its file
      {"F.DAT", OpenMode::lock, Kind::directory, {}},
      {"P.DAT", OpenMode::lock, Kind::other, {}},
      {"missing.DAT", OpenMode::lock, {}, Fault::gone},
      {"R1.DAT/x", OpenMode::lock, {}, Fault::gone},  // a file on the way
      {"R1.DAT", OpenMode::reading, Kind::ordinary, {}},
      {"L.DAT", OpenMode::reading, Kind::ordinary, {}},
      {"F.DAT", OpenMode::reading, Kind::directory, {}},
      {"P.DAT", OpenMode::reading, Kind::other, {}},
      {"missing.DAT", OpenMode::reading, {}, Fault::gone},
      {"R1.DAT", OpenMode::writing, Kind::ordinary, {}},   // kept as it is
      {"new.csv", OpenMode::writing, Kind::ordinary, {}},  // created
      {"F.DAT", OpenMode::writing, {}, Fault::isDirectory},
      {"L.csv", OpenMode::writing, {}, Fault::loop},
      {"D.csv", OpenMode::writing, {}, Fault::loop},
      {"L.DAT", OpenMode::writing, {}, Fault::loop},
      {"P.DAT", OpenMode::writing, Kind::other, {}},
      {"missing/new.csv", OpenMode::writing, {}, Fault::gone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(static_cast<int>(c.mode)));
    PipeRescue rescue(path("P.DAT"));
    auto opened = files.open(path(c.name), c.mode, Waiting::never);
    EXPECT_FALSE(rescue.finish()) << "the open waited for the pipe's other end";
    if (!c.opened) {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error().kind, c.fault);
      EXPECT_FALSE(opened.error().message.empty());
      continue;
    }
    ASSERT_TRUE(opened) << opened.error().message;
    os::OpenHandle handle(files, *opened);
    auto status = files.status(*opened);
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(status->kind, *c.opened);
    const int descriptor = static_cast<int>(*opened);
    EXPECT_NE(fcntl(descriptor, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ((fcntl(descriptor, F_GETFL) & O_NONBLOCK) != 0, c.mode == OpenMode::lock);
  }
  EXPECT_EQ(read("R1.DAT"), "RD|1\n");
  EXPECT_EQ(read("target"), "precious");
  EXPECT_TRUE(exists("new.csv"));
  EXPECT_FALSE(exists("nowhere")) << "created where a link points";
}

// A writing open that may not wait fails at once with wouldBlock on a file
// another holder has a read lease on (as a file server takes); once the lease
// is given up, the open goes through and the file is as it was.
TEST_F(PosixFileSystem, AnOpenThatMayNotWaitGivesWayToALease) {
  write("R1.csv", "old");
  const int leased = ::open(path("R1.csv").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(leased, 0);
  if (fcntl(leased, F_SETLEASE, F_RDLCK) != 0) {
    const int cause = errno;
    ::close(leased);
    GTEST_SKIP() << "no lease here: " << strerror(cause);
  }
  // The break is told to the lease's holder, this process, by SIGIO.
  struct sigaction ignore {};
  struct sigaction before {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGIO, &ignore, &before);
  auto refused = files.open(path("R1.csv"), OpenMode::writing, Waiting::never);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Fault::wouldBlock);
  EXPECT_EQ(fcntl(leased, F_SETLEASE, F_UNLCK), 0);
  auto opened = files.open(path("R1.csv"), OpenMode::writing, Waiting::never);
  ASSERT_TRUE(opened) << opened.error().message;
  ASSERT_TRUE(files.close(*opened));
  ::close(leased);
  sigaction(SIGIO, &before, nullptr);
  EXPECT_EQ(read("R1.csv"), "old");
}

// The status of a name follows a link at it or keeps it; a handle's status is
// that of its file.
TEST_F(PosixFileSystem, StatusAtAName) {
  write("R1.DAT", "RD|1\n");
  symlinkTo(path("R1.DAT"), "L.DAT");
  symlinkTo(path("F"), "LF");
  symlinkTo(path("nowhere"), "D.DAT");
  pipe("P.DAT");
  folder("F");
  const struct {
    const char* name;
    std::optional<Kind> followed;  // none: gone
    std::optional<Kind> kept;
  } cases[] = {
      {"R1.DAT", Kind::ordinary, Kind::ordinary},
      {"L.DAT", Kind::ordinary, Kind::symbolicLink},
      {"LF", Kind::directory, Kind::symbolicLink},
      {"D.DAT", {}, Kind::symbolicLink},
      {"P.DAT", Kind::other, Kind::other},
      {"F", Kind::directory, Kind::directory},
      {"missing", {}, {}},
      {"R1.DAT/x", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto [link, kind] :
         {std::pair{LinkAtName::follow, c.followed}, std::pair{LinkAtName::keep, c.kept}}) {
      auto status = files.statusAt(path(c.name), link);
      if (!kind) {
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().kind, Fault::gone);
      } else {
        ASSERT_TRUE(status) << status.error().message;
        EXPECT_EQ(status->kind, *kind);
      }
    }
  }
  auto handle = files.open(path("L.DAT"), OpenMode::reading, Waiting::never);
  ASSERT_TRUE(handle);
  os::OpenHandle owned(files, *handle);
  auto byHandle = files.status(*handle);
  auto byName = files.statusAt(path("R1.DAT"), LinkAtName::keep);
  ASSERT_TRUE(byHandle && byName);
  EXPECT_EQ(byHandle->snapshot, byName->snapshot);
  EXPECT_EQ(byHandle->snapshot.size, 5u);
}

// Two names of one file have one identity and count as its links; another
// file with equal bytes has another identity; a snapshot tells a write.
TEST_F(PosixFileSystem, IdentityLinksAndSnapshot) {
  write("R1.DAT", "RD|1\n");
  write("R2.DAT", "RD|1\n");
  ASSERT_EQ(::link(path("R1.DAT").c_str(), path("A.csv").c_str()), 0);
  auto first = files.statusAt(path("R1.DAT"), LinkAtName::keep);
  auto second = files.statusAt(path("A.csv"), LinkAtName::keep);
  auto other = files.statusAt(path("R2.DAT"), LinkAtName::keep);
  ASSERT_TRUE(first && second && other);
  EXPECT_EQ(first->snapshot.identity, second->snapshot.identity);
  EXPECT_NE(first->snapshot.identity, other->snapshot.identity);
  EXPECT_EQ(first->links, 2u);
  EXPECT_EQ(other->links, 1u);

  auto handle = files.open(path("A.csv"), OpenMode::writing, Waiting::never);
  ASSERT_TRUE(handle);
  os::OpenHandle owned(files, *handle);
  auto opened = files.status(*handle);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->links, 2u);
  EXPECT_EQ(opened->snapshot, first->snapshot);
  ASSERT_EQ(::unlink(path("R1.DAT").c_str()), 0);
  auto alone = files.status(*handle);
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->links, 1u);

  // The time of last write in nanoseconds, as the system keeps it.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123'456'789}};
  ASSERT_EQ(futimens(static_cast<int>(*handle), times), 0);
  auto dated = files.status(*handle);
  ASSERT_TRUE(dated);
  EXPECT_EQ(dated->snapshot.lastWritten, 1'700'000'000'123'456'789);
  ASSERT_TRUE(files.write(*handle, std::span<const char>("RD|2\n", 5)));
  auto written = files.status(*handle);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->snapshot.identity, dated->snapshot.identity);
  EXPECT_EQ(written->snapshot.size, 5u);  // written over from the start
  EXPECT_NE(written->snapshot.lastWritten, dated->snapshot.lastWritten);
  ASSERT_TRUE(files.write(*handle, std::span<const char>("x", 1)));
  auto grown = files.status(*handle);
  ASSERT_TRUE(grown);
  EXPECT_EQ(grown->snapshot.size, 6u);
  EXPECT_NE(grown->snapshot, written->snapshot);
}

// Two opens of one file refuse each other's lock, as two runs do, also
// through two names of the file.
TEST_F(PosixFileSystem, TwoOpensOfOneFileRefuseEachOthersLock) {
  write("R1.DAT", "RD|1\n");
  ASSERT_EQ(::link(path("R1.DAT").c_str(), path("R2.DAT").c_str()), 0);
  auto first = files.open(path("R1.DAT"), OpenMode::lock, Waiting::never);
  auto second = files.open(path("R2.DAT"), OpenMode::lock, Waiting::never);
  ASSERT_TRUE(first && second);
  os::OpenHandle ownedFirst(files, *first);
  os::OpenHandle ownedSecond(files, *second);
  EXPECT_EQ(files.tryLock(*first), os::LockState::held);
  EXPECT_EQ(files.tryLock(*first), os::LockState::held) << "taken again by its holder";
  EXPECT_EQ(files.tryLock(*second), os::LockState::heldElsewhere);
  ASSERT_TRUE(ownedFirst.close());
  EXPECT_EQ(files.tryLock(*second), os::LockState::held);
}

// A lock taken through a duplicate outlives the close of the handle it was
// duplicated from (the CSV file closes before the DAT file moves), and ends
// with the last handle of the open file.
TEST_F(PosixFileSystem, ALockLastsUntilTheLastHandleOfItsOpenCloses) {
  auto lockState = [&] {
    auto probe = files.open(path("R1.csv"), OpenMode::lock, Waiting::never);
    EXPECT_TRUE(probe);
    if (!probe) return os::LockState::notSupported;
    os::OpenHandle owned(files, *probe);
    return files.tryLock(*probe);
  };
  auto csv = files.open(path("R1.csv"), OpenMode::writing, Waiting::never);
  ASSERT_TRUE(csv) << csv.error().message;
  os::OpenHandle file(files, *csv);
  auto duplicate = files.duplicate(*csv);
  ASSERT_TRUE(duplicate) << duplicate.error().message;
  os::OpenHandle lock(files, *duplicate);
  EXPECT_NE(*duplicate, *csv);
  EXPECT_NE(fcntl(static_cast<int>(*duplicate), F_GETFD) & FD_CLOEXEC, 0);
  auto same = files.status(*duplicate);
  auto original = files.status(*csv);
  ASSERT_TRUE(same && original);
  EXPECT_EQ(same->snapshot.identity, original->snapshot.identity);
  ASSERT_EQ(files.tryLock(*duplicate), os::LockState::held);
  EXPECT_EQ(lockState(), os::LockState::heldElsewhere);
  ASSERT_TRUE(file.close());
  EXPECT_EQ(lockState(), os::LockState::heldElsewhere) << "the file closed, the lock stays";
  ASSERT_TRUE(lock.close());
  EXPECT_EQ(lockState(), os::LockState::held);
}

// Bytes written come back in order, a sync of them succeeds, truncate empties
// the file through its handle, and a read at the end gives 0.
TEST_F(PosixFileSystem, ReadWriteTruncateAndSync) {
  write("R1.csv", "an older, longer content");
  auto csv = files.open(path("R1.csv"), OpenMode::writing, Waiting::never);
  ASSERT_TRUE(csv);
  os::OpenHandle owned(files, *csv);
  ASSERT_TRUE(files.truncate(*csv));
  EXPECT_EQ(read("R1.csv"), "");
  const std::string rows = "header\r\nrow 1\r\nrow 2\r\n";
  auto written = files.write(*csv, rows);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(*written, rows.size());
  files.startWriteBack(*csv, 0, rows.size());
  ASSERT_TRUE(files.sync(*csv));
  EXPECT_EQ(read("R1.csv"), rows);

  auto reading = files.open(path("R1.csv"), OpenMode::reading, Waiting::never);
  ASSERT_TRUE(reading);
  os::OpenHandle ownedReading(files, *reading);
  std::string back;
  char piece[7];
  for (;;) {
    auto count = files.read(*reading, piece);
    ASSERT_TRUE(count) << count.error().message;
    if (*count == 0) break;
    back.append(piece, *count);
  }
  EXPECT_EQ(back, rows);
  auto refused = files.write(*reading, std::span<const char>("x", 1));
  EXPECT_FALSE(refused) << "written through a handle opened for reading";
  EXPECT_EQ(read("R1.csv"), rows);
}

// A pipe cannot be synced (EINVAL): the file system has no such operation
// for it, where an EINVAL of another call is an argument refused.
TEST_F(PosixFileSystem, ASyncOfWhatCannotBeSyncedIsNotSupported) {
  pipe("P.dat");
  auto handle = files.open(path("P.dat"), OpenMode::reading, Waiting::never);
  ASSERT_TRUE(handle) << handle.error().message;
  os::OpenHandle owned(files, *handle);
  auto synced = files.sync(*handle);
  ASSERT_FALSE(synced);
  EXPECT_EQ(synced.error().kind, Fault::notSupported) << synced.error().message;
}

// The name operations: rename replaces, the rename that never replaces and
// link refuse a taken name with `exists` and leave both, remove takes one
// name; a link at a name is renamed, linked and removed as itself.
TEST_F(PosixFileSystem, NameOperations) {
  using Names = std::map<std::string, std::string>;
  using Operation = std::function<os::FileResult<>(os::FileSystem&, const PosixFileSystem&)>;
  auto rename = [](const char* from, const char* to) -> Operation {
    return [=](os::FileSystem& fs, const PosixFileSystem& t) {
      return fs.rename(t.path(from), t.path(to));
    };
  };
  auto renameNoReplace = [](const char* from, const char* to) -> Operation {
    return [=](os::FileSystem& fs, const PosixFileSystem& t) {
      return fs.renameNoReplace(t.path(from), t.path(to));
    };
  };
  auto link = [](const char* from, const char* to) -> Operation {
    return [=](os::FileSystem& fs, const PosixFileSystem& t) {
      return fs.link(t.path(from), t.path(to));
    };
  };
  auto remove = [](const char* name) -> Operation {
    return [=](os::FileSystem& fs, const PosixFileSystem& t) { return fs.remove(t.path(name)); };
  };
  const struct {
    const char* what;
    Operation operation;
    std::optional<Fault> fault;  // none: done
    Names after;                 // besides the link L -> A and the folder F
  } cases[] = {
      {"rename to a free name", rename("A", "C"), {}, {{"B", "b"}, {"C", "a"}}},
      {"rename replaces", rename("A", "B"), {}, {{"B", "a"}}},
      {"rename between two names of one file does nothing",
       [](os::FileSystem& fs, const PosixFileSystem& t) -> os::FileResult<> {
         EXPECT_EQ(::link(t.path("A").c_str(), t.path("C").c_str()), 0);
         return fs.rename(t.path("A"), t.path("C"));
       },
       {},
       {{"A", "a"}, {"B", "b"}, {"C", "a"}}},
      {"rename of a missing name", rename("X", "C"), Fault::gone, {{"A", "a"}, {"B", "b"}}},
      {"rename into a missing folder", rename("A", "M/A"), Fault::gone, {{"A", "a"}, {"B", "b"}}},
      // EINVAL, which only a sync and the rename that never replaces take
      // for an operation the file system does not have.
      {"rename of a folder into itself",
       rename("F", "F/G"),
       Fault::other,
       {{"A", "a"}, {"B", "b"}}},
      {"no-replace rename to a free name", renameNoReplace("A", "C"), {}, {{"B", "b"}, {"C", "a"}}},
      {"no-replace rename to a taken name",
       renameNoReplace("A", "B"),
       Fault::exists,
       {{"A", "a"}, {"B", "b"}}},
      {"no-replace rename to a link's name",
       renameNoReplace("B", "L"),
       Fault::exists,
       {{"A", "a"}, {"B", "b"}}},
      {"no-replace rename to a folder's name",
       renameNoReplace("A", "F"),
       Fault::exists,
       {{"A", "a"}, {"B", "b"}}},
      {"link to a free name", link("A", "C"), {}, {{"A", "a"}, {"B", "b"}, {"C", "a"}}},
      {"link to a taken name", link("A", "B"), Fault::exists, {{"A", "a"}, {"B", "b"}}},
      {"remove", remove("A"), {}, {{"B", "b"}}},
      {"remove a missing name", remove("X"), Fault::gone, {{"A", "a"}, {"B", "b"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    write("A", "a");
    write("B", "b");
    symlinkTo("A", "L");
    folder("F");
    auto done = c.operation(files, *this);
    if (c.fault) {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().kind, *c.fault);
    } else {
      ASSERT_TRUE(done) << done.error().message;
    }
    Names expected = c.after;
    expected["L"] = "-> A";
    expected["F"] = "<folder>";
    EXPECT_EQ(tree(), expected);
  }
  // A link at a name moves, gets a second name and goes as itself; what it
  // leads to stays where it is.
  ASSERT_TRUE(files.renameNoReplace(path("L"), path("M")));
  ASSERT_TRUE(files.link(path("M"), path("N")));
  auto second = files.statusAt(path("N"), LinkAtName::keep);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->kind, Kind::symbolicLink);
  EXPECT_EQ(second->links, 2u);
  ASSERT_TRUE(files.remove(path("M")));
  ASSERT_TRUE(files.remove(path("N")));
  EXPECT_EQ(tree(), (Names{{"A", "a"}, {"B", "b"}, {"F", "<folder>"}}));
  auto folderRemoved = files.remove(path("F"));
  EXPECT_FALSE(folderRemoved) << "a folder removed";
  EXPECT_TRUE(exists("F"));
}

// A folder is made only where its name is free, removed only when it holds
// nothing, and synced only where it is a folder.
TEST_F(PosixFileSystem, FolderOperations) {
  using Names = std::map<std::string, std::string>;
  using Operation = os::FileResult<> (os::FileSystem::*)(const std::string&);
  const struct {
    const char* what;
    Operation operation;
    const char* name;
    std::optional<Fault> fault;  // none: done
    Names after;                 // besides the file A
  } cases[] = {
      {"make a folder",
       &os::FileSystem::makeFolder,
       "G",
       {},
       {{"G", "<folder>"}, {"E", "<folder>"}, {"F", "<folder>"}}},
      {"make a folder at a file's name",
       &os::FileSystem::makeFolder,
       "A",
       Fault::exists,
       {{"E", "<folder>"}, {"F", "<folder>"}}},
      {"make a folder at a folder's name",
       &os::FileSystem::makeFolder,
       "E",
       Fault::exists,
       {{"E", "<folder>"}, {"F", "<folder>"}}},
      {"make a folder in a missing folder",
       &os::FileSystem::makeFolder,
       "M/G",
       Fault::gone,
       {{"E", "<folder>"}, {"F", "<folder>"}}},
      {"remove an empty folder", &os::FileSystem::removeFolder, "E", {}, {{"F", "<folder>"}}},
      {"remove a folder that holds a name",
       &os::FileSystem::removeFolder,
       "F",
       Fault::notEmpty,
       {{"E", "<folder>"}, {"F", "<folder>"}}},
      {"remove a missing folder",
       &os::FileSystem::removeFolder,
       "G",
       Fault::gone,
       {{"E", "<folder>"}, {"F", "<folder>"}}},
      {"remove a file as a folder",
       &os::FileSystem::removeFolder,
       "A",
       Fault::gone,
       {{"E", "<folder>"}, {"F", "<folder>"}}},
      {"sync a folder",
       &os::FileSystem::syncFolder,
       "F",
       {},
       {{"E", "<folder>"}, {"F", "<folder>"}}},
      {"sync a missing folder",
       &os::FileSystem::syncFolder,
       "G",
       Fault::gone,
       {{"E", "<folder>"}, {"F", "<folder>"}}},
      {"sync a file as a folder",
       &os::FileSystem::syncFolder,
       "A",
       Fault::gone,
       {{"E", "<folder>"}, {"F", "<folder>"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    write("A", "a");
    folder("E");
    folder("F");
    write("F/B", "b");
    auto done = (files.*c.operation)(path(c.name));
    if (c.fault) {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().kind, *c.fault);
    } else {
      ASSERT_TRUE(done) << done.error().message;
    }
    Names expected = c.after;
    expected["A"] = "a";
    EXPECT_EQ(tree(), expected);
  }
}

}  // namespace
