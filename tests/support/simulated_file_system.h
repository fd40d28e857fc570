#pragma once

// A file system in memory behind the program's seam of file operations:
// folders of names, files with identities, contents, link counts and times,
// symbolic links, locks held by open files, leases. Before every operation
// the program makes, a hook may change the world (an adversary acting at that
// point); the adversary changes it through the same model directly, not
// through the seam, and its changes last at once. Every call belongs to a
// process (a run): a process can be killed, so that its handles close (its
// locks end) and every later operation of it fails without an effect.
//
// Names are compared byte for byte, or as Windows compares them: without
// letter case, and every long name reachable by a short 8.3 name that the
// file system makes for it. What the program does lasts through a power cut
// only once made durable: a file's data by a sync of it, a name created,
// renamed or removed (a folder's too) by a sync of its folder; a power cut
// undoes each change not made durable or keeps it, independently, as the
// hook chooses, except that a rename never loses both of its names (as
// journaling file systems keep a rename whole) and a folder's removal lasts
// only after the removals of the names it held.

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
  std::string durable;  // the content a power cut leaves
};

enum class NameRule { bytes, windows };

class SimulatedFileSystem final : public os::FileSystem {
 public:
  using NodeId = std::size_t;

  explicit SimulatedFileSystem(std::set<std::string> folders, NameRule rule = NameRule::bytes);

  // Called before each operation of the program, with its name and path.
  std::function<void(const std::string& operation, const std::string& path)> beforeCall;
  // Called after each listing the program made, with the folder.
  std::function<void(const std::string& folder)> afterList;
  // Called when the program writes or empties a file.
  std::function<void(NodeId node)> onWrite;
  // The process of the calling thread (1 unless said).
  std::function<int()> processOf;
  // A fault the system gives the operation instead of doing it, or none; it
  // may also refuse memory by throwing.
  std::function<std::optional<os::FileFault>(const std::string& operation)> faultOf;
  // How many of the offered bytes one write takes (all unless said).
  std::function<std::size_t(std::size_t offered)> bytesTaken;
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
  std::vector<std::string> namesOf(NodeId id) const;
  std::vector<std::string> foldersIn(const std::string& folder) const;
  bool isFolder(const std::string& path) const { return folders_.contains(path); }
  // The short name the system made for the path's long name, if any.
  std::optional<std::string> shortNameOf(const std::string& path) const;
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
  // The calling process is killed; killed() tells whether it was.
  void kill() { kill(currentProcess()); }
  void kill(int process);
  bool killed() const { return killedProcesses_.contains(currentProcess()); }
  // A later run, in a new process of the same number.
  void revive() { killedProcesses_.erase(currentProcess()); }
  // The power fails: every handle is gone, and each change the program made
  // that was not made durable is undone where `undo` says so. The caller
  // kills the processes that were running.
  void powerCut(const std::function<bool()>& undo);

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
  util::Result<std::vector<os::FolderEntry>> list(const std::string& path) override;
  os::FileResult<> makeFolder(const std::string& path) override;
  os::FileResult<> removeFolder(const std::string& path) override;
  os::FileResult<> syncFolder(const std::string& path) override;

 private:
  struct OpenFile {
    NodeId node;
    std::uint64_t offset = 0;
    int process = 0;
  };
  // A change of names the program made, not yet durable: the names it
  // sets (or removes), the name and file it needs to find, and the folder to
  // be synced before it lasts; or a folder made or removed. A rename's
  // removal of the old name lasts only while the file has a lasting name
  // elsewhere that the program gave it: a rename keeps one of its two names
  // through a power cut. Or once the world has taken the rename's new name
  // from the file (its change lasts at once, so the rename happened before
  // it) and that name's folder lasts: the file lost its name to the world,
  // not to the power cut.
  struct NameChange {
    std::set<std::string> folders;
    std::vector<std::pair<std::string, std::optional<NodeId>>> effects;
    std::optional<std::pair<std::string, NodeId>> needs;
    bool rename = false;
    std::optional<std::pair<std::string, bool>> folder;  // the path, and made or removed
    std::optional<std::pair<std::string, NodeId>> newName = std::nullopt;  // a rename's removal
    bool newNameTakenByWorld = false;
  };

  int currentProcess() const { return processOf ? processOf() : 1; }
  std::optional<os::FileFault> enter(const std::string& operation, const std::string& path);
  std::string labelOf(Handle handle) const;
  static constexpr std::size_t kLongestName = 255;
  bool folderExists(const std::string& path) const;
  static std::optional<os::FileFault> refusedName(const std::string& path);
  os::FileStatus statusOf(NodeId id) const;
  OpenFile* openFile(Handle handle);
  // The name as stored that the path reaches under the name rule.
  std::optional<std::string> storedName(const std::string& path) const;
  bool sameName(const std::string& a, const std::string& b) const;
  void bind(const std::string& path, NodeId id, NameChange* change);
  void unbind(const std::string& stored, NameChange* change);
  NodeId newFile(const std::string& path, std::string content, NameChange* change);
  void renameName(const std::string& from, const std::string& to, NameChange* change);
  std::string makeShortName(const std::string& path) const;
  // Makes the change last; false, and nothing changed, where what it needs
  // is not there (it waits, or a power cut undoes it).
  bool apply(const NameChange& change);
  // A lasting name of the file other than the path, that the world did not
  // give it.
  bool hasLastingNameBesides(NodeId id, const std::string& path) const;
  void record(const NameChange& change);
  void recordFolder(const std::string& path, bool made);
  // The one name or folder a recorded change is about.
  static std::string changedPath(const NameChange& change);
  void forgetPending(const std::string& path);
  NodeId folderNode(const std::string& path);

  NameRule rule_;
  std::set<std::string> folders_;
  std::map<std::string, NodeId> names_;
  // The names as a power cut leaves them: the world's changes at once, the
  // program's once their folders are synced; and the program's changes not
  // yet durable, in their order, each of which a power cut keeps or undoes.
  std::map<std::string, NodeId> durableNames_;
  std::set<std::string> durableFolders_;
  // The names the world gave, each with its file: one that another program
  // gave a file (the sweeper's, outside the folders) is none of a rename's
  // two names, and keeps the file through no rename of the program's.
  std::set<std::pair<std::string, NodeId>> worldNames_;
  std::vector<NameChange> pending_;
  std::map<std::string, std::string> shortNames_;  // path to its short path
  std::map<std::string, NodeId> folderNodes_;
  std::vector<Node> nodes_;
  std::int64_t clock_ = 0;
  // Handles share open files (a duplicate), and a lock belongs to the open
  // file: it ends when the last handle of it closes.
  std::map<Handle, std::shared_ptr<OpenFile>> handles_;
  Handle nextHandle_ = 3;
  std::map<NodeId, const OpenFile*> locks_;  // nullptr: held elsewhere
  std::map<Handle, std::string> labels_;
  std::map<std::string, os::FileFault> failures_;
  std::set<int> killedProcesses_;
};

}  // namespace sim
