#pragma once

// A file system in memory behind the program's seam of file operations:
// folders of names, files with identities, contents, link counts and times,
// symbolic links, locks held by open files, leases. Before every operation
// the program makes, a hook may change the world (an adversary acting at that
// point); the adversary changes it through the same model directly, not
// through the seam. A run can be killed: its handles close (its locks end)
// and every later operation of it fails without an effect.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "os/file_system.h"
#include "util/error.h"

namespace sim {

struct Node {
  enum class Kind { file, link, folder };
  Kind kind = Kind::file;
  std::string content;  // a file's bytes; a link's target path
  std::uint64_t names = 0;
  std::int64_t lastWritten = 0;
  bool leased = false;  // another program holds a read lease on it
};

class SimulatedFileSystem final : public os::FileSystem {
 public:
  using NodeId = std::size_t;

  explicit SimulatedFileSystem(std::set<std::string> folders);

  // Called before each operation of the program, with its name and path.
  std::function<void(const std::string& operation, const std::string& path)> beforeCall;
  // Called when the program writes or empties a file.
  std::function<void(NodeId node)> onWrite;
  // A file system without a rename that never replaces.
  bool noReplaceSupported = true;
  // Every step the program took: the operation and the path, or for an
  // operation on a handle the path and mode it was opened with.
  std::vector<std::string> journal;
  // The next such step fails with the fault.
  void failNext(const std::string& step, os::FileFault fault);
  // At such a step the system refuses memory.
  std::optional<std::string> refuseMemoryAt;
  // The most handles the program held open at once.
  std::size_t mostHandles = 0;
  bool locksSupported = true;

  // The world, as the adversary and the checks see it.
  std::optional<NodeId> nodeAt(const std::string& path) const;
  std::optional<NodeId> resolve(const std::string& path, os::LinkAtName link) const;
  const Node& node(NodeId id) const { return nodes_.at(id); }
  std::vector<std::string> namesIn(const std::string& folder) const;
  std::vector<std::string> foldersIn(const std::string& folder) const;
  // Both, as a listing of the folder gives them.
  util::Result<std::vector<std::string>> listNames(const std::string& folder) const;
  std::vector<std::string> namesOf(NodeId id) const;
  NodeId createFile(const std::string& path, std::string content);
  NodeId createLink(const std::string& path, std::string target);
  void append(NodeId id, const std::string& bytes);
  // Gives `from`'s node the name `to`, replacing what is there; the replaced
  // node loses a name.
  void moveName(const std::string& from, const std::string& to);
  bool addName(const std::string& from, const std::string& to);  // false if `to` is taken
  void removeName(const std::string& path);
  // A lock held by another program (another run) until released.
  void holdLockElsewhere(NodeId id);
  // The other programs end: their locks and leases with them.
  void releaseLocksElsewhere();
  bool lockedByProgram(NodeId id) const;
  void lease(NodeId id) { nodes_[id].leased = true; }
  void kill();
  bool killed() const { return killed_; }
  // A later run, in a new process.
  void revive() { killed_ = false; }

  // The seam.
  os::FileResult<Handle> open(const std::string& path, os::OpenMode mode,
                              os::Waiting waiting) override;
  os::FileResult<os::FileStatus> status(Handle handle) override;
  os::FileResult<os::FileStatus> statusAt(const std::string& path, os::LinkAtName link) override;
  os::FileResult<Handle> duplicate(Handle handle) override;
  os::LockState tryLock(Handle handle) override;
  os::FileResult<std::size_t> read(Handle handle, std::span<char> into) override;
  os::FileResult<std::size_t> write(Handle handle, std::span<const char> bytes) override;
  os::FileResult<> truncate(Handle handle) override;
  os::FileResult<> sync(Handle handle) override;
  void startWriteBack(Handle, std::uint64_t, std::uint64_t) override {}
  os::FileResult<> close(Handle handle) override;
  os::FileResult<> rename(const std::string& from, const std::string& to) override;
  os::FileResult<> renameNoReplace(const std::string& from, const std::string& to) override;
  os::FileResult<> link(const std::string& from, const std::string& to) override;
  os::FileResult<> remove(const std::string& path) override;
  os::FileResult<> makeFolder(const std::string& path) override;
  os::FileResult<> removeFolder(const std::string& path) override;
  os::FileResult<> syncFolder(const std::string& path) override;

 private:
  struct OpenFile {
    NodeId node;
    std::uint64_t offset = 0;
  };
  static constexpr std::size_t kElsewhere = 0;  // the holder of locks of others

  std::optional<os::FileFault> enter(const std::string& operation, const std::string& path);
  std::string labelOf(Handle handle) const;
  static constexpr std::size_t kLongestName = 255;
  bool folderExists(const std::string& path) const;
  static std::optional<os::FileFault> refusedName(const std::string& path);
  os::FileStatus statusOf(NodeId id) const;
  OpenFile* openFile(Handle handle);
  void dropName(NodeId id);

  std::set<std::string> folders_;
  std::map<std::string, NodeId> names_;
  std::vector<Node> nodes_;
  std::int64_t clock_ = 0;
  // Handles share open files (a duplicate), and a lock belongs to the open
  // file: it ends when the last handle of it closes.
  std::map<Handle, std::shared_ptr<OpenFile>> handles_;
  Handle nextHandle_ = 3;
  std::map<NodeId, const OpenFile*> locks_;  // nullptr: held elsewhere
  std::map<Handle, std::string> labels_;
  std::map<std::string, os::FileFault> failures_;
  bool killed_ = false;
};

}  // namespace sim
