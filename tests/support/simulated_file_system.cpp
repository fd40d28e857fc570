#include "simulated_file_system.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "os/error.h"

namespace sim {

namespace {

using Fault = os::FileFault::Kind;

os::FileFault fault(Fault kind, const char* message) { return {kind, message}; }
const os::FileFault kGone = fault(Fault::gone, "No such file or directory");
const os::FileFault kExists = fault(Fault::exists, "File exists");
const os::FileFault kKilled = fault(Fault::other, "killed");
const os::FileFault kBadHandle = fault(Fault::other, "Bad file descriptor");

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

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string{} : path.substr(0, slash);
}

}  // namespace

SimulatedFileSystem::SimulatedFileSystem(std::set<std::string> folders)
    : folders_(std::move(folders)) {}

void SimulatedFileSystem::failNext(const std::string& step, os::FileFault fault) {
  failures_[step] = std::move(fault);
}

std::string SimulatedFileSystem::labelOf(Handle handle) const {
  auto found = labels_.find(handle);
  return found == labels_.end() ? "?" : found->second;
}

std::optional<SimulatedFileSystem::NodeId> SimulatedFileSystem::nodeAt(
    const std::string& path) const {
  auto found = names_.find(path);
  if (found == names_.end()) return std::nullopt;
  return found->second;
}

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
    if (folderOf(path) == folder && path != folder) names.push_back(path.substr(folder.size() + 1));
  }
  return names;
}

util::Result<std::vector<std::string>> SimulatedFileSystem::listNames(
    const std::string& folder) const {
  if (!folders_.contains(folder)) {
    return std::unexpected(os::operationError("open", folder, kGone.message));
  }
  std::vector<std::string> names = namesIn(folder);
  std::ranges::copy(foldersIn(folder), std::back_inserter(names));
  return names;
}

std::vector<std::string> SimulatedFileSystem::namesOf(NodeId id) const {
  std::vector<std::string> names;
  for (const auto& [path, node] : names_) {
    if (node == id) names.push_back(path);
  }
  return names;
}

SimulatedFileSystem::NodeId SimulatedFileSystem::createFile(const std::string& path,
                                                            std::string content) {
  nodes_.push_back(Node{Node::Kind::file, std::move(content), 0, ++clock_, false});
  const NodeId id = nodes_.size() - 1;
  if (auto old = nodeAt(path)) dropName(*old);
  names_[path] = id;
  ++nodes_[id].names;
  return id;
}

SimulatedFileSystem::NodeId SimulatedFileSystem::createLink(const std::string& path,
                                                            std::string target) {
  const NodeId id = createFile(path, std::move(target));
  nodes_[id].kind = Node::Kind::link;
  return id;
}

void SimulatedFileSystem::append(NodeId id, const std::string& bytes) {
  nodes_[id].content += bytes;
  nodes_[id].lastWritten = ++clock_;
}

void SimulatedFileSystem::moveName(const std::string& from, const std::string& to) {
  const NodeId id = names_.at(from);
  if (auto old = nodeAt(to)) {
    if (*old == id) return;  // two names of one file: nothing happens
    dropName(*old);
  }
  names_.erase(from);
  names_[to] = id;
}

bool SimulatedFileSystem::addName(const std::string& from, const std::string& to) {
  if (names_.contains(to) || folders_.contains(to)) return false;
  const NodeId id = names_.at(from);
  names_[to] = id;
  ++nodes_[id].names;
  return true;
}

void SimulatedFileSystem::removeName(const std::string& path) {
  dropName(names_.at(path));
  names_.erase(path);
}

void SimulatedFileSystem::dropName(NodeId id) { --nodes_[id].names; }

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

void SimulatedFileSystem::kill() {
  killed_ = true;
  handles_.clear();
  std::erase_if(locks_, [](const auto& lock) { return lock.second != nullptr; });
}

std::optional<os::FileFault> SimulatedFileSystem::enter(const std::string& operation,
                                                        const std::string& path) {
  if (!killed_ && beforeCall) beforeCall(operation, path);
  if (killed_) return kKilled;
  const std::string step = operation + " " + path;
  journal.push_back(step);
  if (refuseMemoryAt == step) throw std::bad_alloc();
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
  if (path.size() - folderOf(path).size() - 1 <= kLongestName) return std::nullopt;
  return fault(Fault::other, "File name too long");
}

os::FileStatus SimulatedFileSystem::statusOf(NodeId id) const {
  const Node& node = nodes_[id];
  using Kind = os::FileStatus::Kind;
  const Kind kind = node.kind == Node::Kind::link ? Kind::symbolicLink : Kind::ordinary;
  return {kind, {{1, id + 1}, node.content.size(), node.lastWritten}, node.names};
}

SimulatedFileSystem::OpenFile* SimulatedFileSystem::openFile(Handle handle) {
  auto found = handles_.find(handle);
  return found == handles_.end() ? nullptr : found->second.get();
}

os::FileResult<os::FileSystem::Handle> SimulatedFileSystem::open(const std::string& path,
                                                                 os::OpenMode mode,
                                                                 os::Waiting waiting) {
  if (auto failed = enter("open", path + " " + modeName(mode))) return std::unexpected(*failed);
  std::optional<NodeId> id;
  if (mode == os::OpenMode::writing) {
    if (folders_.contains(path))
      return std::unexpected(fault(Fault::isDirectory, "Is a directory"));
    id = nodeAt(path);
    if (id && nodes_[*id].kind == Node::Kind::link) {
      return std::unexpected(fault(Fault::loop, "Too many levels of symbolic links"));
    }
    if (!id) {
      if (!folderExists(path)) return std::unexpected(kGone);
      if (auto refused = refusedName(path)) return std::unexpected(*refused);
      id = createFile(path, "");
    }
    if (nodes_[*id].leased) {
      if (waiting == os::Waiting::never) {
        return std::unexpected(fault(Fault::wouldBlock, "Resource temporarily unavailable"));
      }
      nodes_[*id].leased = false;  // the holder gave it up when told
    }
  } else {
    id = resolve(path, os::LinkAtName::follow);
    if (!id || nodes_[*id].kind == Node::Kind::link) return std::unexpected(kGone);
  }
  const Handle handle = nextHandle_++;
  handles_[handle] = std::make_shared<OpenFile>(OpenFile{*id, 0});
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

os::FileResult<os::FileStatus> SimulatedFileSystem::statusAt(const std::string& path,
                                                             os::LinkAtName link) {
  if (auto failed = enter("statusAt", path)) return std::unexpected(*failed);
  if (folders_.contains(path)) return os::FileStatus{os::FileStatus::Kind::directory, {}, 1};
  std::optional<NodeId> id = resolve(path, link);
  if (!id) return std::unexpected(kGone);
  return statusOf(*id);
}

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

os::LockState SimulatedFileSystem::tryLock(Handle handle) {
  if (enter("tryLock", labelOf(handle)) || !locksSupported) return os::LockState::notSupported;
  OpenFile* file = openFile(handle);
  if (file == nullptr) return os::LockState::notSupported;
  auto [lock, isNew] = locks_.try_emplace(file->node, file);
  return isNew || lock->second == file ? os::LockState::held : os::LockState::heldElsewhere;
}

os::FileResult<std::size_t> SimulatedFileSystem::read(Handle handle, std::span<char> into) {
  if (auto failed = enter("read", labelOf(handle))) return std::unexpected(*failed);
  OpenFile* file = openFile(handle);
  if (file == nullptr) return std::unexpected(kBadHandle);
  const std::string& content = nodes_[file->node].content;
  const std::size_t count =
      std::min<std::size_t>(into.size(), content.size() - std::min(content.size(), file->offset));
  std::memcpy(into.data(), content.data() + file->offset, count);
  file->offset += count;
  return count;
}

os::FileResult<std::size_t> SimulatedFileSystem::write(Handle handle, std::span<const char> bytes) {
  if (auto failed = enter("write", labelOf(handle))) return std::unexpected(*failed);
  OpenFile* file = openFile(handle);
  if (file == nullptr) return std::unexpected(kBadHandle);
  if (onWrite) onWrite(file->node);
  std::string& content = nodes_[file->node].content;
  if (content.size() < file->offset + bytes.size()) content.resize(file->offset + bytes.size());
  std::memcpy(content.data() + file->offset, bytes.data(), bytes.size());
  file->offset += bytes.size();
  nodes_[file->node].lastWritten = ++clock_;
  return bytes.size();
}

os::FileResult<> SimulatedFileSystem::truncate(Handle handle) {
  if (auto failed = enter("truncate", labelOf(handle))) return std::unexpected(*failed);
  OpenFile* file = openFile(handle);
  if (file == nullptr) return std::unexpected(kBadHandle);
  if (onWrite) onWrite(file->node);
  nodes_[file->node].content.clear();
  nodes_[file->node].lastWritten = ++clock_;
  return {};
}

os::FileResult<> SimulatedFileSystem::sync(Handle handle) {
  if (auto failed = enter("sync", labelOf(handle))) return std::unexpected(*failed);
  if (openFile(handle) == nullptr) return std::unexpected(kBadHandle);
  return {};
}

os::FileResult<> SimulatedFileSystem::close(Handle handle) {
  // A killed run's handles are already closed.
  if (killed_) return {};
  if (auto failed = enter("close", labelOf(handle))) return std::unexpected(*failed);
  auto found = handles_.find(handle);
  if (found == handles_.end()) return std::unexpected(kBadHandle);
  std::shared_ptr<OpenFile> file = std::move(found->second);
  handles_.erase(found);
  labels_.erase(handle);
  if (file.use_count() == 1) {
    auto lock = locks_.find(file->node);
    if (lock != locks_.end() && lock->second == file.get()) locks_.erase(lock);
  }
  return {};
}

os::FileResult<> SimulatedFileSystem::rename(const std::string& from, const std::string& to) {
  if (auto failed = enter("rename", from)) return std::unexpected(*failed);
  if (!names_.contains(from) || !folderExists(to)) return std::unexpected(kGone);
  if (folders_.contains(to)) return std::unexpected(fault(Fault::isDirectory, "Is a directory"));
  if (auto refused = refusedName(to)) return std::unexpected(*refused);
  moveName(from, to);
  return {};
}

os::FileResult<> SimulatedFileSystem::renameNoReplace(const std::string& from,
                                                      const std::string& to) {
  if (auto failed = enter("renameNoReplace", from)) return std::unexpected(*failed);
  if (!noReplaceSupported) return std::unexpected(fault(Fault::notSupported, "Invalid argument"));
  if (!names_.contains(from) || !folderExists(to)) return std::unexpected(kGone);
  if (names_.contains(to) || folders_.contains(to)) return std::unexpected(kExists);
  if (auto refused = refusedName(to)) return std::unexpected(*refused);
  moveName(from, to);
  return {};
}

os::FileResult<> SimulatedFileSystem::link(const std::string& from, const std::string& to) {
  if (auto failed = enter("link", from)) return std::unexpected(*failed);
  if (!names_.contains(from) || !folderExists(to)) return std::unexpected(kGone);
  if (auto refused = refusedName(to)) return std::unexpected(*refused);
  if (!addName(from, to)) return std::unexpected(kExists);
  return {};
}

os::FileResult<> SimulatedFileSystem::remove(const std::string& path) {
  if (auto failed = enter("remove", path)) return std::unexpected(*failed);
  if (!names_.contains(path)) return std::unexpected(kGone);
  removeName(path);
  return {};
}

os::FileResult<> SimulatedFileSystem::makeFolder(const std::string& path) {
  if (auto failed = enter("makeFolder", path)) return std::unexpected(*failed);
  if (names_.contains(path) || folders_.contains(path)) return std::unexpected(kExists);
  if (!folderExists(path)) return std::unexpected(kGone);
  if (auto refused = refusedName(path)) return std::unexpected(*refused);
  folders_.insert(path);
  return {};
}

os::FileResult<> SimulatedFileSystem::removeFolder(const std::string& path) {
  if (auto failed = enter("removeFolder", path)) return std::unexpected(*failed);
  if (names_.contains(path)) return std::unexpected(fault(Fault::gone, "Not a directory"));
  if (!folders_.contains(path)) return std::unexpected(kGone);
  const auto inside = [&](const std::string& name) { return folderOf(name) == path; };
  if (std::ranges::any_of(names_, [&](const auto& name) { return inside(name.first); }) ||
      std::ranges::any_of(folders_, inside)) {
    return std::unexpected(fault(Fault::notEmpty, "Directory not empty"));
  }
  folders_.erase(path);
  return {};
}

os::FileResult<> SimulatedFileSystem::syncFolder(const std::string& path) {
  if (auto failed = enter("syncFolder", path)) return std::unexpected(*failed);
  if (names_.contains(path)) return std::unexpected(fault(Fault::gone, "Not a directory"));
  if (!folders_.contains(path)) return std::unexpected(kGone);
  return {};
}

}  // namespace sim
