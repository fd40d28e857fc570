#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "os/byte_stream.h"
#include "os/error.h"
#include "os/owned_handle.h"

namespace os {

// Which file a handle or a path leads to, whatever its name: two identities
// are equal exactly when they are one file on one volume.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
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

// The causes that the program gives in its own words where the system's
// message would puzzle an operator.
inline constexpr std::string_view kNotARegularFile = "not a regular file";
inline constexpr std::string_view kIsASymbolicLink = "is a symbolic link";
inline constexpr std::string_view kChangedWhileConverted = "changed while it was converted";
inline constexpr std::string_view kNothingMoved =
    "nothing moved: the archive name already names this file";

// An open file, owned: the destructor closes it when close() was not called.
// Every error names the operation ("open", "read", "write", "close") and the
// path exactly as it was handed in.
class File final : public ByteSource, public ByteSink {
 public:
  // Opens an existing ordinary file for reading, never waiting at the open. A
  // folder is refused with the cause "is a directory", a pipe, socket or
  // device (also behind a link) with "not a regular file".
  static util::Result<File> openForReading(const std::string& path);
  // Opens the path for reading, as openForReading does, only when it names
  // the file of that identity: none when the path names nothing any more,
  // or another file, a folder, a device or a pipe, which is never waited
  // for. One lookup of the path, which also shows whether it still names
  // the file.
  static util::Result<std::optional<File>> openForReadingIfStill(const std::string& path,
                                                                 const FileIdentity& file);
  // Opens a file for reading and writing, creating it when it is missing and
  // leaving the bytes of one that exists until truncate(). Only an ordinary
  // file is taken, and never through a link: a path that names a folder is
  // refused with the cause "is a directory", a symbolic link (dangling or
  // not) with "is a symbolic link", anything else that is not an ordinary
  // file with "not a regular file". Nothing is created or changed at a
  // refused path, nor at what a link there points to.
  static util::Result<File> openForWriting(const std::string& path);

  ReadOutcome read(std::span<char> into) override;
  // Takes every byte, or as many as the file took before a failure, which
  // then comes back with its cause. It may still take fewer bytes without a
  // failure where the system gives no cause.
  WriteOutcome write(std::span<const char> bytes) override;
  // Empties the file. A failure reads "open <path>: cause", as creating the
  // file is one step.
  util::Result<> truncate();
  // Forces the data written so far to stable storage. The error reads
  // "sync <path>: cause".
  util::Result<> sync();
  // Asks the system to start writing `length` bytes from `offset` to disk
  // now, without waiting for them, so that a later sync() finds little left
  // to write. Only a hint: where the system has no such request, or refuses
  // it, nothing happens, and sync() still reports every failure.
  void startWriteBack(std::uint64_t offset, std::uint64_t length);
  util::Result<> close();
  // The identity of a file on disk; none for a device or a pipe, or when the
  // system cannot tell.
  std::optional<FileIdentity> diskIdentity() const;
  // The identity, size and last write of a file on disk, as they are now.
  std::optional<FileSnapshot> snapshot() const;

 private:
  friend class FileLock;  // locks through a handle of its own on the same file

  File(OwnedHandle::Native handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  // Takes over a handle just opened on the path if it is open on an
  // ordinary file, which from then on is read and written as usual; the
  // POSIX opens share it.
  static util::Result<File> adoptOrdinary(OwnedHandle::Native handle, const std::string& path);

  OwnedHandle handle_;
  std::string path_;
  // The identity the open found, where it looked: an open file's identity
  // never changes, so it is not asked for again.
  std::optional<FileIdentity> knownIdentity_;
};

// Whether the path (through any link) names the file of that identity now.
bool pathNamesFile(const std::string& path, const FileIdentity& file);

// Moves the file that `from` names to `to` in one operation, replacing a file
// at the target; never a copy, so it fails between volumes. It moves only the
// file the snapshot was taken of, and only while it is unchanged:
// - when `from` no longer names that file, or the file's size or last write
//   differ from the snapshot, nothing is moved and the error's cause is
//   kChangedWhileConverted;
// - when the move leaves `from` naming the file still (both names are one
//   file: the same folder, or a link of the file already at `to`), the cause
//   is kNothingMoved;
// - a file that took the name `from` between the check and the move is put
//   back where the system lets that be done without replacing anything, and
//   reported with kChangedWhileConverted.
// Every error reads "rename FROM TO: cause".
util::Result<> moveFileIfUnchanged(const std::string& from, const std::string& to,
                                   const FileSnapshot& converted);

}  // namespace os
