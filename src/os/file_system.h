#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.h"

namespace os {

// Which file a handle or a name leads to, whatever its name: two identities
// are equal exactly when they are one file on one volume.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// One entry of a folder: its name, and the identity of the file the folder
// says it names (d_ino; on Windows the folder's file ID), which is {0, 0}
// where the system does not say.
struct FolderEntry {
  std::string name;
  FileIdentity identity;
};

// A file as it stood at one moment: which file, how long, and when it was
// last written. A file that another program is still writing, or that has
// been replaced, has a different snapshot later.
struct FileSnapshot {
  FileIdentity identity;
  std::uint64_t size = 0;
  std::int64_t lastWritten = 0;  // in the system's own units
  bool operator==(const FileSnapshot&) const = default;
};

// What a handle or a name leads to.
struct FileStatus {
  enum class Kind {
    ordinary,
    directory,
    symbolicLink,  // only where links are not gone through
    other,         // a pipe, socket or device, or a reparse point of another kind
  };
  Kind kind = Kind::ordinary;
  FileSnapshot snapshot;    // meaningful for an ordinary file
  std::uint64_t links = 1;  // how many names the file has
};

// Why one operation failed: the kinds that the job's road decides by, and the
// system's own words for the operator.
struct FileFault {
  enum class Kind {
    gone,          // the name (or a folder on its way) names nothing
    exists,        // a rename that never replaces found its target taken
    wouldBlock,    // an open that may not wait would have waited (a lease)
    isDirectory,   // a folder where a file was wanted
    loop,          // a symbolic link at a name that may not be gone through
    notSupported,  // the file system has no such operation
    notEmpty,      // a folder to be removed still holds names
    otherName,     // the name reaches a file whose own name is another: its short
                   // (8.3) name, or the name in another letter case (Windows)
    other,
  };
  Kind kind = Kind::other;
  std::string message;
};

template <typename T = void>
using FileResult = std::expected<T, FileFault>;

// How an open treats the file and its name.
enum class OpenMode {
  lock,     // an existing file (a folder opens too), for a lock alone; it lets
            // others read, write, rename and delete the file
  reading,  // an existing file, for reading; it lets others read and write
  writing,  // read and write, created when missing, never through a link at
            // the name (`loop`) nor by a name that is not the file's own
            // (`otherName`); it lets others read and write
};

// Whether an open may wait: one that may not never blocks on a pipe, a
// device or a lease, and never makes a terminal the process's own.
enum class Waiting { never, asUsual };

// Whether a name's status is that of a link at the name or of what it leads to.
enum class LinkAtName { follow, keep };

enum class LockState {
  held,           // this handle has the file
  heldElsewhere,  // another holder has it (another run, or another handle)
  notSupported,   // the file system cannot lock it
};

// The single file operations of a job, each one operation of the system: the
// program's files on disk, or a simulated file system in the tests. Every
// decision about them (what to check, when to give way, what to put back
// where, which line to write) is made by the caller.
class FileSystem {
 public:
  using Handle = std::intptr_t;

  virtual ~FileSystem() = default;

  [[nodiscard]] virtual FileResult<Handle> open(const std::string& path, OpenMode mode,
                                                Waiting waiting) = 0;
  [[nodiscard]] virtual FileResult<FileStatus> status(Handle handle) = 0;
  [[nodiscard]] virtual FileResult<FileStatus> statusAt(const std::string& path,
                                                        LinkAtName link) = 0;
  // A second handle on the same open file; a lock taken through it outlives
  // the first handle's close.
  [[nodiscard]] virtual FileResult<Handle> duplicate(Handle handle) = 0;
  // Tries once, without waiting, to take the exclusive lock that two runs of
  // the program use to keep out of each other's way. It ends when the last
  // handle of the open file is closed (or the process ends).
  [[nodiscard]] virtual LockState tryLock(Handle handle) = 0;
  // Up to into.size() bytes; 0 at the end of the file.
  [[nodiscard]] virtual FileResult<std::size_t> read(Handle handle, std::span<char> into) = 0;
  // The bytes one write of the system took; it may take fewer than offered.
  [[nodiscard]] virtual FileResult<std::size_t> write(Handle handle,
                                                      std::span<const char> bytes) = 0;
  [[nodiscard]] virtual FileResult<> truncate(Handle handle) = 0;
  // Forces the data written so far to stable storage.
  [[nodiscard]] virtual FileResult<> sync(Handle handle) = 0;
  // Asks the system to start writing a range to disk now, without waiting;
  // only a hint, whose failures the next sync reports.
  virtual void startWriteBack(Handle handle, std::uint64_t offset, std::uint64_t length) = 0;
  // The handle is gone even when the close reports a failure.
  [[nodiscard]] virtual FileResult<> close(Handle handle) = 0;
  // Gives the file (or the link) at `from` the name `to` in one operation,
  // replacing a file there, but only a file whose own name `to` is (else
  // `otherName`); never a copy, so it fails between volumes.
  [[nodiscard]] virtual FileResult<> rename(const std::string& from, const std::string& to) = 0;
  // As rename, but fails with `exists` where `to` names anything.
  [[nodiscard]] virtual FileResult<> renameNoReplace(const std::string& from,
                                                     const std::string& to) = 0;
  // A second name for the file (or the link) at `from`; never replaces.
  [[nodiscard]] virtual FileResult<> link(const std::string& from, const std::string& to) = 0;
  // Removes the name (a file's or a link's, never a folder's).
  [[nodiscard]] virtual FileResult<> remove(const std::string& path) = 0;
  // The entries of the folder but "." and "..", in the order the system
  // gives them; a failure reads "open PATH: cause" (or the step that failed).
  [[nodiscard]] virtual util::Result<std::vector<FolderEntry>> list(const std::string& path) = 0;
  // A new, empty folder; fails with `exists` where the name names anything.
  [[nodiscard]] virtual FileResult<> makeFolder(const std::string& path) = 0;
  // Removes a folder that holds no names; fails with `notEmpty` otherwise.
  [[nodiscard]] virtual FileResult<> removeFolder(const std::string& path) = 0;
  // Makes the names in the folder (those created, renamed into or out of it,
  // and removed) last through a power cut.
  [[nodiscard]] virtual FileResult<> syncFolder(const std::string& path) = 0;
};

// The system's files.
FileSystem& systemFileSystem();

// A handle of a file system, closed when its owner ends unless it was closed
// before; a failure of that close is not seen.
class OpenHandle {
 public:
  OpenHandle() = default;
  OpenHandle(FileSystem& files, FileSystem::Handle handle) : files_(&files), handle_(handle) {}
  OpenHandle(OpenHandle&& other) noexcept
      : files_(std::exchange(other.files_, nullptr)), handle_(other.handle_) {}
  OpenHandle& operator=(OpenHandle&& other) noexcept {
    if (this != &other) {
      reset();
      files_ = std::exchange(other.files_, nullptr);
      handle_ = other.handle_;
    }
    return *this;
  }
  OpenHandle(const OpenHandle&) = delete;
  OpenHandle& operator=(const OpenHandle&) = delete;
  ~OpenHandle() { reset(); }

  FileSystem::Handle get() const { return handle_; }
  // Closes now, and gives the close's own failure.
  [[nodiscard]] FileResult<> close() {
    FileSystem* files = std::exchange(files_, nullptr);
    if (files == nullptr) return {};
    return files->close(handle_);
  }

 private:
  void reset() noexcept { (void)close(); }

  FileSystem* files_ = nullptr;
  FileSystem::Handle handle_ = 0;
};

}  // namespace os
