/*
 * Keeps two states side by side, the names, folders and contents the running program sees and
 * those a power cut would leave, so that tests can cut a run short and look at what remains. An
 * operation of the program passes through enter, which runs the hooks and may refuse it, before it
 * takes effect. Its changes of names and folders also go to pending_, from which syncFolder moves
 * them into the durable maps; powerCut then makes the durable state the visible one. The world's
 * changes use the same bind and unbind with a null change and reach both states at once.
 */
#include "simulated_file_system.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "util/error.h"
#include "util/words.h"

namespace sim {

namespace {

using Fault = os::FileFault::Kind;

os::FileFault fault(Fault kind, const char* message) { return {kind, message}; }
const os::FileFault kGone = fault(Fault::gone, "No such file or directory");
const os::FileFault kExists = fault(Fault::exists, "File exists");
const os::FileFault kKilled = fault(Fault::other, "killed");

// A listing fails as the systems' do, at the folder's open.
util::Error listingFailure(const std::string& path, std::string_view cause) {
  return util::Step{.operation = util::words::kOpen, .path = path}.failure(cause);
}
const os::FileFault kBadHandle = fault(Fault::other, "Bad file descriptor");
// The kind is the same as that of kGone, so a caller that looks at the kind alone sees a file in a
// folder's place as nothing there; the message tells the two apart.
const os::FileFault kNotADirectory = fault(Fault::gone, "Not a directory");
// Where names are compared as Windows does: a name that reaches a file whose
// own name is another (its short name, or another letter case).
const os::FileFault kOtherName = fault(Fault::otherName, "leads to a file of another name");

// The word becomes part of the handle's label, and so of the step text in journal and of the key
// failNext takes: "open d/a writing", then "sync d/a writing".
const char* modeName(os::OpenMode mode) {
  switch (mode) {
    case os::OpenMode::lock:
      return "lock";
    case os::OpenMode::reading:
      return "reading";
    case os::OpenMode::writing:
      return "writing";
  }
  return "?";
}

// "d/sub/a" gives "d/sub"; a path without a slash, or with its only slash in front, gives the
// empty string.
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string{} : path.substr(0, slash);
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The program joins paths with the host's separator: on Windows a backslash.
std::string slashed(std::string path) {
  std::ranges::replace(path, '\\', '/');
  return path;
}

// Folds ASCII letters alone; any other byte has to match exactly, under the Windows rule too.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upperCase(std::string text) {
  std::ranges::transform(text, text.begin(), upper);
  return text;
}

// Lower-case letters are refused here, so callers put the text in upper case first.
bool isShortNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr("_-~!#$%&'()@^`{}", c);
}

// A name that is its own short name: up to eight characters, a dot and up to
// three, of the characters short names allow (in any letter case).
bool isEightDotThree(const std::string& name) {
  // The first dot splits the name, so a second one lands in the extension: "a.b.c" gives "b.c",
  // which is short enough but refused for its dot. ".lock" is refused for its empty stem. Under
  // the Windows rule bind makes a short name for both.
  const std::size_t dot = name.find('.');
  const std::string stem = name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (stem.empty() || stem.size() > 8 || extension.size() > 3) return false;
  if (extension.find('.') != std::string::npos) return false;
  return std::ranges::all_of(upperCase(stem + extension), isShortNameCharacter);
}

}  // namespace

// The given folders are durable from the start. durableFolders_ copies the member, since the
// parameter has been moved from by then; this relies on folders_ being declared before
// durableFolders_.
SimulatedFileSystem::SimulatedFileSystem(std::set<std::string> folders, NameRule rule)
    : rule_(rule), folders_(std::move(folders)), durableFolders_(folders_) {}

// One fault is held per step text: a second call for the same step replaces a fault that has not
// struck yet. enter removes the fault as it hands it out, so it strikes once.
void SimulatedFileSystem::failNext(const std::string& step, os::FileFault fault) {
  failures_[step] = std::move(fault);
}

std::string SimulatedFileSystem::labelOf(Handle handle) const {
  auto found = labels_.find(handle);
  return found == labels_.end() ? "?" : found->second;
}

// Under the Windows rule only the last part of the path is compared without letter case; the
// folder part has to match byte for byte.
bool SimulatedFileSystem::sameName(const std::string& a, const std::string& b) const {
  if (rule_ == NameRule::bytes) return a == b;
  return folderOf(a) == folderOf(b) && upperCase(nameOf(a)) == upperCase(nameOf(b));
}

// Returns the key under which the name stands in names_, so callers can pass it to names_.at and
// compare it with the path they were given: a difference means that the path reached the file by
// its short name or in another letter case.
std::optional<std::string> SimulatedFileSystem::storedName(const std::string& path) const {
  if (names_.contains(path)) return path;
  if (rule_ == NameRule::bytes) return std::nullopt;
  const std::string folder = folderOf(path);
  // The map is sorted, so the paths that begin with the folder and a slash stand together and the
  // first without that prefix ends the search. Names in deeper folders lie among them ("d/a/x"
  // comes before "d/b"), so they are skipped rather than ending it.
  for (auto at = names_.lower_bound(folder + "/"); at != names_.end(); ++at) {
    if (!at->first.starts_with(folder + "/")) break;
    if (folderOf(at->first) != folder) continue;
    if (sameName(at->first, path)) return at->first;
    auto shortName = shortNames_.find(at->first);
    if (shortName != shortNames_.end() && sameName(shortName->second, path)) return at->first;
  }
  return std::nullopt;
}

std::optional<std::string> SimulatedFileSystem::shortNameOf(const std::string& path) const {
  auto stored = storedName(path);
  if (!stored) return std::nullopt;
  auto found = shortNames_.find(*stored);
  if (found == shortNames_.end()) return std::nullopt;
  return found->second;
}

// As NTFS makes them: the first six characters of the stem that a short name
// allows, a tilde and the first free number, and the first three of the
// extension, in upper case.
std::string SimulatedFileSystem::makeShortName(const std::string& path) const {
  const std::string name = nameOf(path);
  // Here the last dot splits the name, unlike in isEightDotThree. "settings.json" becomes
  // "SETTIN~1.JSO"; "a.b.c" has the stem "a.b", loses the dot that short names do not allow, and
  // becomes "AB~1.C".
  const std::size_t dot = name.rfind('.');
  std::string stem;
  for (char c : upperCase(name.substr(0, dot))) {
    if (isShortNameCharacter(c) && stem.size() < 6) stem.push_back(c);
  }
  std::string extension;
  if (dot != std::string::npos) {
    for (char c : upperCase(name.substr(dot + 1))) {
      if (isShortNameCharacter(c) && extension.size() < 3) extension.push_back(c);
    }
  }
  for (int number = 1;; ++number) {
    const std::string candidate = folderOf(path) + "/" + stem + "~" + std::to_string(number) +
                                  (extension.empty() ? "" : "." + extension);
    // storedName looks at long and short names alike, so a number is passed over when either kind
    // has it: with "SETTIN~1.JSO" in use the next such file gets "SETTIN~2.JSO".
    if (!storedName(candidate)) return candidate;
  }
}

// Gives the node one more name. The path must not be in names_ already: callers unbind an old name
// first, or the replaced node would keep counting it. A null change means that the world acts, and
// the name lasts at once; otherwise the effect is noted in the change, which the caller hands to
// record.
void SimulatedFileSystem::bind(const std::string& path, NodeId id, NameChange* change) {
  // The short name is made before the name is taken, so that it differs
  // from every other name of the folder.
  if (rule_ == NameRule::windows && !isEightDotThree(nameOf(path))) {
    shortNames_[path] = makeShortName(path);
  }
  names_[path] = id;
  ++nodes_[id].names;
  if (change == nullptr) {
    durableNames_[path] = id;
    worldNames_.insert({path, id});
    forgetPending(path);
  } else {
    // The program itself now gives this file this name, so the name counts again in
    // hasLastingNameBesides.
    worldNames_.erase({path, id});
    change->effects.emplace_back(path, id);
  }
}

// Takes a name away; the argument must be a key of names_, as storedName returns it. The node
// stays in nodes_ even with no names left, so open handles go on working and node ids, which are
// indexes, keep their meaning.
void SimulatedFileSystem::unbind(const std::string& stored, NameChange* change) {
  if (change == nullptr) {
    // This has to run before the name is erased, as it compares with the file the name still leads
    // to. It marks the waiting removal of a rename's old name, which apply would otherwise hold
    // back for want of another lasting name.
    for (NameChange& pending : pending_) {
      if (pending.newName && *pending.newName == std::pair{stored, names_.at(stored)}) {
        pending.newNameTakenByWorld = true;
      }
    }
    worldNames_.erase({stored, names_.at(stored)});
  }
  --nodes_[names_.at(stored)].names;
  names_.erase(stored);
  shortNames_.erase(stored);
  if (change == nullptr) {
    durableNames_.erase(stored);
    forgetPending(stored);
  } else {
    change->effects.emplace_back(stored, std::nullopt);
  }
}

std::optional<SimulatedFileSystem::NodeId> SimulatedFileSystem::nodeAt(
    const std::string& path) const {
  auto stored = storedName(path);
  if (!stored) return std::nullopt;
  return names_.at(*stored);
}

// Follows at most seven links: the eighth turn must find something other than a link, so a longer
// chain or a circle of links ends with none. A link's content is used as a whole path, not taken
// from the link's own folder. With LinkAtName::keep the link's own node is returned.
std::optional<SimulatedFileSystem::NodeId> SimulatedFileSystem::resolve(const std::string& path,
                                                                        os::LinkAtName link) const {
  std::string at = path;
  for (int hops = 0; hops < 8; ++hops) {
    std::optional<NodeId> id = nodeAt(at);
    if (folders_.contains(at)) return std::nullopt;  // folders are not nodes here
    if (!id || link == os::LinkAtName::keep || nodes_[*id].kind != Node::Kind::link) return id;
    at = nodes_[*id].content;
  }
  return std::nullopt;
}

std::vector<std::string> SimulatedFileSystem::namesIn(const std::string& folder) const {
  std::vector<std::string> names;
  for (const auto& [path, id] : names_) {
    if (folderOf(path) == folder) names.push_back(path.substr(folder.size() + 1));
  }
  return names;
}

std::vector<std::string> SimulatedFileSystem::foldersIn(const std::string& folder) const {
  std::vector<std::string> names;
  for (const std::string& path : folders_) {
    // The empty path is its own folder by folderOf, so without the second test it would be listed
    // inside itself, and substr(1) of an empty string throws.
    if (folderOf(path) == folder && path != folder) names.push_back(path.substr(folder.size() + 1));
  }
  return names;
}

std::vector<std::string> SimulatedFileSystem::namesOf(NodeId id) const {
  std::vector<std::string> names;
  for (const auto& [path, node] : names_) {
    if (node == id) names.push_back(path);
  }
  return names;
}

// A replaced name gets a new node, so the file there has a new identity, while handles on the old
// node still reach the old content. The node starts with no names because bind counts the first
// one.
SimulatedFileSystem::NodeId SimulatedFileSystem::newFile(const std::string& path,
                                                         std::string content, NameChange* change) {
  // Copied before content is moved from below. The world's file has its bytes on the disk at once;
  // the program's has an empty durable content until a sync.
  const std::string durable = change == nullptr ? content : std::string{};
  nodes_.push_back(Node{Node::Kind::file, std::move(content), 0, ++clock_, false, durable});
  const NodeId id = nodes_.size() - 1;
  if (auto old = storedName(path)) unbind(*old, change);
  bind(path, id, change);
  return id;
}

SimulatedFileSystem::NodeId SimulatedFileSystem::createFile(const std::string& path,
                                                            std::string content) {
  return newFile(path, std::move(content), nullptr);
}

SimulatedFileSystem::NodeId SimulatedFileSystem::createLink(const std::string& path,
                                                            std::string target) {
  const NodeId id = createFile(path, std::move(target));
  nodes_[id].kind = Node::Kind::link;
  return id;
}

// The world's bytes last at once. The whole content becomes durable with them, bytes the program
// wrote and has not synced included.
void SimulatedFileSystem::append(NodeId id, const std::string& bytes) {
  nodes_[id].content += bytes;
  nodes_[id].durable = nodes_[id].content;
  nodes_[id].lastWritten = ++clock_;
}

// The source must exist, since storedName is dereferenced unchecked. An early return leaves the
// change without effects, so record then adds nothing. A change of letter case alone arrives here
// from moveName only, because rename and renameNoReplace refuse it beforehand.
void SimulatedFileSystem::renameName(const std::string& from, const std::string& to,
                                     NameChange* change) {
  const std::string stored = *storedName(from);
  const NodeId id = names_.at(stored);
  if (auto old = storedName(to)) {
    if (*old == stored && to == stored) return;
    // Two names of one file: nothing happens (a name given to itself in
    // another letter case takes the new one).
    if (*old != stored && names_.at(*old) == id) return;
    if (*old != stored) unbind(*old, change);
  }
  // Set before unbind, while the old name still stands: record finds the removal of the old name
  // by this path, and apply checks that the name still leads to this file.
  if (change != nullptr) change->needs = {stored, id};
  unbind(stored, change);
  bind(to, id, change);
}

void SimulatedFileSystem::moveName(const std::string& from, const std::string& to) {
  renameName(from, to, nullptr);
}

// Gives the node a further name, as a hard link does. nodeAt follows no links, so a symbolic link
// is itself given the second name; the source must exist.
bool SimulatedFileSystem::addName(const std::string& from, const std::string& to) {
  if (storedName(to) || folders_.contains(to)) return false;
  bind(to, *nodeAt(from), nullptr);
  return true;
}

void SimulatedFileSystem::removeName(const std::string& path) {
  unbind(*storedName(path), nullptr);
}

// A null owner stands for another program. A lock the program already holds is left alone, so
// check lockedByProgram where that matters.
void SimulatedFileSystem::holdLockElsewhere(NodeId id) {
  if (!locks_.contains(id)) locks_[id] = nullptr;
}

void SimulatedFileSystem::releaseLocksElsewhere() {
  std::erase_if(locks_, [](const auto& lock) { return lock.second == nullptr; });
  for (Node& node : nodes_) node.leased = false;
}

bool SimulatedFileSystem::lockedByProgram(NodeId id) const {
  auto found = locks_.find(id);
  return found != locks_.end() && found->second != nullptr;
}

// The locks go first: they hold bare pointers to open files that handles_ owns, and the test reads
// the process through them. Erasing the handles first would leave those pointers dangling.
void SimulatedFileSystem::kill(int process) {
  killedProcesses_.insert(process);
  std::erase_if(locks_, [&](const auto& lock) {
    return lock.second != nullptr && lock.second->process == process;
  });
  std::erase_if(handles_, [&](const auto& handle) { return handle.second->process == process; });
}

// A name the world gave the file keeps it for another program, not on the
// program's way: with the sweeper's name outside the folders alone, a cut
// that kept a rename's removal and undid its new name would leave the file in
// none of the program's folders, which no journaling file system does.
bool SimulatedFileSystem::hasLastingNameBesides(NodeId id, const std::string& path) const {
  // The folder has to last as well, because powerCut drops durable names whose folder is not
  // durable.
  return std::ranges::any_of(durableNames_, [&](const auto& name) {
    return name.second == id && name.first != path &&
           durableFolders_.contains(folderOf(name.first)) &&
           !worldNames_.contains({name.first, name.second});
  });
}

// Every refusal comes before the first write to the durable maps, so a change that returns false
// can be tried again later, as syncFolder does.
bool SimulatedFileSystem::apply(const NameChange& change) {
  if (change.folder) {
    const auto& [path, made] = *change.folder;
    if (made) {
      durableFolders_.insert(path);
    } else {
      // The program removed the folder once it was empty, so its removal
      // lasts only once the removals of the names it held have lasted: a
      // journaling file system never keeps a folder's removal without them,
      // and a file renamed out of it just before keeps a name.
      if (std::ranges::any_of(durableNames_,
                              [&](const auto& name) { return folderOf(name.first) == path; })) {
        return false;
      }
      durableFolders_.erase(path);
    }
    return true;
  }
  if (change.needs) {
    auto found = durableNames_.find(change.needs->first);
    // The durable name must lead to the very file the change was made on. The removal of a file
    // whose creation has not lasted fails here until the creation is applied.
    if (found == durableNames_.end() || found->second != change.needs->second) return false;
    const bool newNameGone = change.newNameTakenByWorld && change.newName &&
                             durableFolders_.contains(folderOf(change.newName->first));
    // Take d/tmp renamed to d/a, with d/tmp durable. If a power cut undoes the new name d/a and
    // keeps the removal of d/tmp, the file has no other lasting name, so the removal is refused
    // and d/tmp stays. If d/a was applied first, the removal goes through.
    if (change.rename && !newNameGone &&
        !hasLastingNameBesides(change.needs->second, change.needs->first)) {
      return false;
    }
  }
  for (const auto& [path, id] : change.effects) {
    if (id) {
      durableNames_[path] = *id;
    } else {
      durableNames_.erase(path);
    }
  }
  return true;
}

// Each name that changed is a change of its own folder, made durable by a
// sync of that folder alone; a rename's removal of its old name comes after
// its new name.
void SimulatedFileSystem::record(const NameChange& change) {
  // The removal of a rename's old name is held back and queued last, as apply lets it through only
  // once the new name lasts or the world has taken it.
  std::optional<NameChange> removal;
  std::optional<std::pair<std::string, NodeId>> newName;
  for (const auto& [path, id] : change.effects) {
    // The need stays with the effect on the very path it names; other effects are recorded without
    // one. Each part also gets its folder from its own path, so the folders set by the caller are
    // not used here.
    const bool needed = change.needs && change.needs->first == path;
    NameChange one{{folderOf(path)},
                   {{path, id}},
                   needed ? change.needs : std::nullopt,
                   needed && change.rename,
                   std::nullopt};
    if (change.rename && !needed && id) newName = {path, *id};
    if (one.rename) {
      removal = std::move(one);
    } else {
      pending_.push_back(std::move(one));
    }
  }
  if (removal) {
    removal->newName = newName;
    pending_.push_back(std::move(*removal));
  }
}

// The world's own change of a name lasts at once, after every change of the
// program's to it: those are moot.
void SimulatedFileSystem::forgetPending(const std::string& path) {
  // A removal of a rename's old name is filed under the old name, so it survives a change of the
  // new one and keeps its newName mark.
  std::erase_if(pending_, [&](const NameChange& change) { return changedPath(change) == path; });
}

// Relies on record and recordFolder storing one effect or one folder per change; the first effect
// stands for the whole.
std::string SimulatedFileSystem::changedPath(const NameChange& change) {
  if (change.folder) return change.folder->first;
  return change.effects.empty() ? std::string{} : change.effects.front().first;
}

// A folder made or removed is a change of its parent folder.
void SimulatedFileSystem::recordFolder(const std::string& path, bool made) {
  pending_.push_back({{folderOf(path)}, {}, std::nullopt, false, std::pair{path, made}});
}

void SimulatedFileSystem::powerCut(const std::function<bool()>& undo) {
  // The changes are tried in the order they were made, since a later one may need an earlier one.
  // The hook is asked once for each. A kept change that apply refuses is simply undone, hence the
  // ignored result.
  for (const NameChange& change : pending_) {
    if (!undo()) (void)apply(change);
  }
  pending_.clear();
  folders_ = durableFolders_;
  std::erase_if(durableNames_,
                [&](const auto& name) { return !folders_.contains(folderOf(name.first)); });
  names_ = durableNames_;
  // A name back in its folder has a short name there again.
  std::erase_if(shortNames_, [&](const auto& name) { return !names_.contains(name.first); });
  if (rule_ == NameRule::windows) {
    for (const auto& [path, id] : names_) {
      // Names that stayed keep their short names; one that came back takes the first free number,
      // which need not be the one it had before.
      if (!shortNames_.contains(path) && !isEightDotThree(nameOf(path))) {
        shortNames_[path] = makeShortName(path);
      }
    }
  }
  for (Node& node : nodes_) {
    node.names = 0;
    // Only files fall back to their durable bytes; a link keeps its target.
    if (node.kind == Node::Kind::file) node.content = node.durable;
    node.leased = false;
  }
  // The counts were set to 0 above and are rebuilt from the restored names, so that status reports
  // links that match names_.
  for (const auto& [path, id] : names_) ++nodes_[id].names;
  // This reaches only processes with an open handle; one that holds none at this moment is left
  // for the caller to kill. It must come before handles_ is cleared.
  for (const auto& [handle, file] : handles_) killedProcesses_.insert(file->process);
  handles_.clear();
  locks_.clear();
}

// Every operation calls this first and looks up nodes and open files afterwards, because the hook
// may change the world and even grow nodes_, which would invalidate references taken earlier.
std::optional<os::FileFault> SimulatedFileSystem::enter(const std::string& operation,
                                                        const std::string& path) {
  if (!killed() && beforeCall) beforeCall(operation, path);
  // Asked again after the hook, which may have killed the process: that step then fails without an
  // effect and is not entered in the journal.
  if (killed()) return kKilled;
  const std::string step = operation + " " + path;
  journal.push_back(step);
  // The step stays set, so memory is refused each time it comes round, unlike a fault from
  // failNext.
  if (refuseMemoryAt == step) throw std::bad_alloc();
  if (faultOf) {
    // A fault drawn here wins, and one set by failNext for the same step stays in place for the
    // next time.
    if (auto drawn = faultOf(operation)) return drawn;
  }
  auto failure = failures_.find(step);
  if (failure == failures_.end()) return std::nullopt;
  os::FileFault injected = failure->second;
  failures_.erase(failure);
  return injected;
}

bool SimulatedFileSystem::folderExists(const std::string& path) const {
  return folders_.contains(folderOf(path));
}

// A name longer than file systems take is refused where it would be made.
std::optional<os::FileFault> SimulatedFileSystem::refusedName(const std::string& path) {
  // The length of the last part in bytes: "d/" with a name of 255 bytes gives 257 - 1 - 1 = 255
  // and passes, and one byte more is refused.
  if (path.size() - folderOf(path).size() - 1 <= kLongestName) return std::nullopt;
  return fault(Fault::other, "File name too long");
}

os::FileStatus SimulatedFileSystem::statusOf(NodeId id) const {
  const Node& node = nodes_[id];
  using Kind = os::FileStatus::Kind;
  Kind kind = Kind::ordinary;
  if (node.kind == Node::Kind::link) kind = Kind::symbolicLink;
  if (node.kind == Node::Kind::folder) kind = Kind::directory;
  // The identity comes from the node id, so two names of one file share it and a file that
  // replaces another has a different one.
  return {kind, {{1, id + 1}, node.content.size(), node.lastWritten}, node.names};
}

SimulatedFileSystem::OpenFile* SimulatedFileSystem::openFile(Handle handle) {
  auto found = handles_.find(handle);
  return found == handles_.end() ? nullptr : found->second.get();
}

// A folder opened for a lock or for reading: a node of its own, so that its
// handle has an identity and the kind of a folder.
SimulatedFileSystem::NodeId SimulatedFileSystem::folderNode(const std::string& path) {
  // nodes_.size() is the index the node gets if it is added next. The entry is kept by path and
  // not removed with the folder, so a folder made again at that path has the same identity.
  auto [found, isNew] = folderNodes_.try_emplace(path, nodes_.size());
  if (isNew) nodes_.push_back(Node{Node::Kind::folder, "", 1, 0, false, ""});
  return found->second;
}

// Writing creates a missing file but leaves the content of an existing one, and does not follow a
// link. The other modes follow links, create nothing, and may open a folder.
os::FileResult<os::FileSystem::Handle> SimulatedFileSystem::open(const std::string& givenPath,
                                                                 os::OpenMode mode,
                                                                 os::Waiting waiting) {
  const std::string path = slashed(givenPath);
  if (auto failed = enter("open", path + " " + modeName(mode))) return std::unexpected(*failed);
  std::optional<NodeId> id;
  if (mode == os::OpenMode::writing) {
    if (folders_.contains(path))
      return std::unexpected(fault(Fault::isDirectory, "Is a directory"));
    id = nodeAt(path);
    // Under the byte rule this cannot differ. Under the Windows rule, opening "d/A" when "d/a" is
    // stored must not write into the file of the other name.
    if (id && *storedName(path) != path) return std::unexpected(kOtherName);
    if (id && nodes_[*id].kind == Node::Kind::link) {
      return std::unexpected(fault(Fault::loop, "Too many levels of symbolic links"));
    }
    if (!id) {
      if (!folderExists(path)) return std::unexpected(kGone);
      if (auto refused = refusedName(path)) return std::unexpected(*refused);
      NameChange change{{folderOf(path)}, {}, std::nullopt, false, std::nullopt};
      id = newFile(path, "", &change);
      record(change);
    }
    // A caller that will not wait is refused and the lease stays; one that may wait gets the file
    // as if the holder had answered at once.
    if (nodes_[*id].leased) {
      if (waiting == os::Waiting::never) {
        return std::unexpected(fault(Fault::wouldBlock, "Resource temporarily unavailable"));
      }
      nodes_[*id].leased = false;  // the holder gave it up when told
    }
  } else if (folders_.contains(path)) {
    id = folderNode(path);
  } else {
    id = resolve(path, os::LinkAtName::follow);
    if (!id || nodes_[*id].kind == Node::Kind::link) return std::unexpected(kGone);
  }
  // Numbers are not used again after a close, so a stale handle is found to be bad rather than
  // reaching another file.
  const Handle handle = nextHandle_++;
  handles_[handle] = std::make_shared<OpenFile>(OpenFile{*id, 0, currentProcess()});
  labels_[handle] = path + " " + modeName(mode);
  mostHandles = std::max(mostHandles, handles_.size());
  return handle;
}

os::FileResult<os::FileStatus> SimulatedFileSystem::status(Handle handle) {
  if (auto failed = enter("status", labelOf(handle))) return std::unexpected(*failed);
  OpenFile* file = openFile(handle);
  if (file == nullptr) return std::unexpected(kBadHandle);
  return statusOf(file->node);
}

os::FileResult<os::FileStatus> SimulatedFileSystem::statusAt(const std::string& givenPath,
                                                             os::LinkAtName link) {
  const std::string path = slashed(givenPath);
  if (auto failed = enter("statusAt", path)) return std::unexpected(*failed);
  if (folders_.contains(path)) return statusOf(folderNode(path));
  std::optional<NodeId> id = resolve(path, link);
  if (!id) return std::unexpected(kGone);
  return statusOf(*id);
}

// Both handles share one open file, hence one offset, one owning process and one lock; the lock
// lasts until the last of them is closed.
os::FileResult<os::FileSystem::Handle> SimulatedFileSystem::duplicate(Handle handle) {
  if (auto failed = enter("duplicate", labelOf(handle))) return std::unexpected(*failed);
  auto found = handles_.find(handle);
  if (found == handles_.end()) return std::unexpected(kBadHandle);
  const Handle copy = nextHandle_++;
  handles_[copy] = found->second;
  labels_[copy] = labels_[handle] + " duplicate";
  mostHandles = std::max(mostHandles, handles_.size());
  return copy;
}

// Any fault from enter, the one of a killed process included, is reported as notSupported, since
// the result has no room for a cause.
os::LockState SimulatedFileSystem::tryLock(Handle handle) {
  if (enter("tryLock", labelOf(handle)) || !locksSupported) return os::LockState::notSupported;
  OpenFile* file = openFile(handle);
  if (file == nullptr) return os::LockState::notSupported;
  // A lock belongs to an open file, not to a process. A duplicate handle finds it held, while a
  // second open of the same file, even by the same process, finds it held elsewhere, as does one
  // facing the null owner.
  auto [lock, isNew] = locks_.try_emplace(file->node, file);
  return isNew || lock->second == file ? os::LockState::held : os::LockState::heldElsewhere;
}

os::FileResult<std::size_t> SimulatedFileSystem::read(Handle handle, std::span<char> into) {
  if (auto failed = enter("read", labelOf(handle))) return std::unexpected(*failed);
  OpenFile* file = openFile(handle);
  if (file == nullptr) return std::unexpected(kBadHandle);
  if (nodes_[file->node].kind == Node::Kind::folder) {
    return std::unexpected(fault(Fault::isDirectory, "Is a directory"));
  }
  const std::string& content = nodes_[file->node].content;
  // Another handle may have emptied the file below this offset. With 3 bytes and offset 5 this
  // gives 3 - 3 = 0, the end of the file, where a plain subtraction would wrap to a huge count.
  const std::size_t count =
      std::min<std::size_t>(into.size(), content.size() - std::min(content.size(), file->offset));
  std::memcpy(into.data(), content.data() + file->offset, count);
  file->offset += count;
  return count;
}

// Changes the visible content alone; the durable copy keeps the old bytes until sync. The content
// is looked up after onWrite, as the hook may append to the file or add nodes.
os::FileResult<std::size_t> SimulatedFileSystem::write(Handle handle, std::span<const char> bytes) {
  if (auto failed = enter("write", labelOf(handle))) return std::unexpected(*failed);
  OpenFile* file = openFile(handle);
  if (file == nullptr) return std::unexpected(kBadHandle);
  if (onWrite) onWrite(file->node);
  // At least one byte is taken, so a caller that loops over short writes moves forward even if the
  // hook says 0. The hook must not return more than it was offered, which is the limit of first.
  if (bytesTaken && !bytes.empty())
    bytes = bytes.first(std::max<std::size_t>(1, bytesTaken(bytes.size())));
  std::string& content = nodes_[file->node].content;
  // After a truncate the offset can lie past the end, and resize fills the gap with zero bytes:
  // offset 4 in an empty file and 2 bytes to write give a size of 6.
  if (content.size() < file->offset + bytes.size()) content.resize(file->offset + bytes.size());
  std::memcpy(content.data() + file->offset, bytes.data(), bytes.size());
  file->offset += bytes.size();
  nodes_[file->node].lastWritten = ++clock_;
  return bytes.size();
}

// The offset of the handle stays where it was, and a power cut before the next sync brings the old
// content back.
os::FileResult<> SimulatedFileSystem::truncate(Handle handle) {
  if (auto failed = enter("truncate", labelOf(handle))) return std::unexpected(*failed);
  OpenFile* file = openFile(handle);
  if (file == nullptr) return std::unexpected(kBadHandle);
  if (onWrite) onWrite(file->node);
  nodes_[file->node].content.clear();
  nodes_[file->node].lastWritten = ++clock_;
  return {};
}

// Makes the bytes last, not the name: a new file also needs a syncFolder of its folder, or a power
// cut may leave it without a name.
os::FileResult<> SimulatedFileSystem::sync(Handle handle) {
  if (auto failed = enter("sync", labelOf(handle))) return std::unexpected(*failed);
  OpenFile* file = openFile(handle);
  if (file == nullptr) return std::unexpected(kBadHandle);
  nodes_[file->node].durable = nodes_[file->node].content;
  return {};
}

os::FileResult<> SimulatedFileSystem::close(Handle handle) {
  // A killed run's handles are already closed.
  if (killed()) return {};
  const std::optional<os::FileFault> failed = enter("close", labelOf(handle));
  // The hook run by enter may have killed the process, and kill has then already erased this
  // handle and its lock.
  if (killed()) return {};
  // The handle is gone even when the close reports a failure.
  auto found = handles_.find(handle);
  if (found == handles_.end()) return std::unexpected(kBadHandle);
  std::shared_ptr<OpenFile> file = std::move(found->second);
  handles_.erase(found);
  labels_.erase(handle);
  // The pointer was moved out of the map, so a count of 1 means that no duplicate is left. The
  // owner is compared because the lock on this node may belong to another open file or another
  // program.
  if (file.use_count() == 1) {
    auto lock = locks_.find(file->node);
    if (lock != locks_.end() && lock->second == file.get()) locks_.erase(lock);
  }
  if (failed) return std::unexpected(*failed);
  return {};
}

// The step is named by the old path alone. All refusals come before renameName, which would
// otherwise dereference a missing source. Folders are not in names_, so renaming one is answered
// as gone.
os::FileResult<> SimulatedFileSystem::rename(const std::string& givenFrom,
                                             const std::string& givenTo) {
  const std::string from = slashed(givenFrom);
  const std::string to = slashed(givenTo);
  if (auto failed = enter("rename", from)) return std::unexpected(*failed);
  if (!storedName(from) || !folderExists(to)) return std::unexpected(kGone);
  if (folders_.contains(to)) return std::unexpected(fault(Fault::isDirectory, "Is a directory"));
  if (auto refused = refusedName(to)) return std::unexpected(*refused);
  // A file is replaced only under its own name.
  if (auto replaced = storedName(to); replaced && *replaced != to) {
    return std::unexpected(kOtherName);
  }
  NameChange change{{folderOf(from), folderOf(to)}, {}, std::nullopt, true, std::nullopt};
  renameName(from, to, &change);
  record(change);
  return {};
}

// A target that is merely the short name or another letter case of an existing file counts as
// taken, and so does the source itself.
os::FileResult<> SimulatedFileSystem::renameNoReplace(const std::string& givenFrom,
                                                      const std::string& givenTo) {
  const std::string from = slashed(givenFrom);
  const std::string to = slashed(givenTo);
  if (auto failed = enter("renameNoReplace", from)) return std::unexpected(*failed);
  if (!noReplaceSupported) return std::unexpected(fault(Fault::notSupported, "Invalid argument"));
  if (!storedName(from) || !folderExists(to)) return std::unexpected(kGone);
  if (storedName(to) || folders_.contains(to)) return std::unexpected(kExists);
  if (auto refused = refusedName(to)) return std::unexpected(*refused);
  NameChange change{{folderOf(from), folderOf(to)}, {}, std::nullopt, true, std::nullopt};
  renameName(from, to, &change);
  record(change);
  return {};
}

os::FileResult<> SimulatedFileSystem::link(const std::string& givenFrom,
                                           const std::string& givenTo) {
  const std::string from = slashed(givenFrom);
  const std::string to = slashed(givenTo);
  if (auto failed = enter("link", from)) return std::unexpected(*failed);
  if (!storedName(from) || !folderExists(to)) return std::unexpected(kGone);
  if (auto refused = refusedName(to)) return std::unexpected(*refused);
  if (storedName(to) || folders_.contains(to)) return std::unexpected(kExists);
  NameChange change{
      {folderOf(to)}, {}, std::pair{*storedName(from), *nodeAt(from)}, false, std::nullopt};
  bind(to, *nodeAt(from), &change);
  record(change);
  return {};
}

// A short name or another letter case removes the file under its stored name. The need ties the
// removal to this file, so it waits while the durable name is missing or leads to another one.
os::FileResult<> SimulatedFileSystem::remove(const std::string& givenPath) {
  const std::string path = slashed(givenPath);
  if (auto failed = enter("remove", path)) return std::unexpected(*failed);
  auto stored = storedName(path);
  if (!stored) return std::unexpected(kGone);
  NameChange change{
      {folderOf(*stored)}, {}, std::pair{*stored, names_.at(*stored)}, false, std::nullopt};
  unbind(*stored, &change);
  record(change);
  return {};
}

// Failures carry the path as the caller wrote it, while the journal and the lookups use the form
// with forward slashes.
util::Result<std::vector<os::FolderEntry>> SimulatedFileSystem::list(const std::string& givenPath) {
  const std::string path = slashed(givenPath);
  if (auto failed = enter("list", path)) {
    return std::unexpected(listingFailure(givenPath, failed->message));
  }
  if (!folders_.contains(path)) return std::unexpected(listingFailure(givenPath, kGone.message));
  std::vector<os::FolderEntry> entries;
  for (const std::string& name : namesIn(path)) {
    entries.push_back({name, statusOf(names_.at(path + "/" + name)).snapshot.identity});
  }
  for (const std::string& name : foldersIn(path)) {
    entries.push_back({name, statusOf(folderNode(path + "/" + name)).snapshot.identity});
  }
  // Runs once the entries are collected, so a change the hook makes is missing from the result:
  // the caller acts on a listing that is already out of date.
  if (afterList) afterList(path);
  return entries;
}

// A folder's own name lasts once its parent folder is synced.
os::FileResult<> SimulatedFileSystem::makeFolder(const std::string& givenPath) {
  const std::string path = slashed(givenPath);
  if (auto failed = enter("makeFolder", path)) return std::unexpected(*failed);
  if (storedName(path) || folders_.contains(path)) return std::unexpected(kExists);
  if (!folderExists(path)) return std::unexpected(kGone);
  if (auto refused = refusedName(path)) return std::unexpected(*refused);
  folders_.insert(path);
  recordFolder(path, true);
  return {};
}

os::FileResult<> SimulatedFileSystem::removeFolder(const std::string& givenPath) {
  const std::string path = slashed(givenPath);
  if (auto failed = enter("removeFolder", path)) return std::unexpected(*failed);
  if (storedName(path)) return std::unexpected(kNotADirectory);
  if (!folders_.contains(path)) return std::unexpected(kGone);
  const auto inside = [&](const std::string& name) { return folderOf(name) == path; };
  // Only direct children are looked for, among visible names and folders; a removal that is not
  // yet durable does not count as content here, but apply still checks the durable names.
  if (std::ranges::any_of(names_, [&](const auto& name) { return inside(name.first); }) ||
      std::ranges::any_of(folders_, inside)) {
    return std::unexpected(fault(Fault::notEmpty, "Directory not empty"));
  }
  // Until its removal lasts, a power cut may bring it back with the names
  // still on the disk.
  folders_.erase(path);
  // The folder can no longer be synced: the changes of names in it wait for
  // no sync of it, so that the sync of its parent can make its removal last.
  for (NameChange& change : pending_) change.folders.erase(path);
  recordFolder(path, false);
  return {};
}

// Take x/f, durable, renamed to y/f. Syncing x alone leaves the removal of x/f waiting, because
// y/f does not last yet. Syncing y then applies y/f, and the removal follows in the same call.
os::FileResult<> SimulatedFileSystem::syncFolder(const std::string& givenPath) {
  const std::string path = slashed(givenPath);
  if (auto failed = enter("syncFolder", path)) return std::unexpected(*failed);
  if (storedName(path)) return std::unexpected(kNotADirectory);
  if (!folders_.contains(path)) return std::unexpected(kGone);
  // Each change lasts once every folder it touched has been synced since,
  // and what it needs is there: one that waits may be let through by a
  // later one.
  for (NameChange& change : pending_) change.folders.erase(path);
  // After each success the search starts again from the front, as an earlier change may now have
  // what it needs. Each round takes at least one change off the list, so the loop ends.
  for (bool applied = true; applied;) {
    applied = false;
    for (std::size_t at = 0; at < pending_.size(); ++at) {
      if (!pending_[at].folders.empty() || !apply(pending_[at])) continue;
      // A name's later state that lasts makes its earlier ones moot.
      const std::string name = changedPath(pending_[at]);
      std::vector<NameChange> left;
      for (std::size_t other = 0; other < pending_.size(); ++other) {
        // Later changes stay, earlier ones of the same name go, and the applied one itself is
        // dropped. Left in place, an earlier state could be applied afterwards and overwrite the
        // newer one.
        if (other > at || (other < at && changedPath(pending_[other]) != name)) {
          left.push_back(std::move(pending_[other]));
        }
      }
      pending_ = std::move(left);
      applied = true;
      break;
    }
  }
  return {};
}

}  // namespace sim
