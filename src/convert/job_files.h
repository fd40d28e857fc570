#pragma once

#include <memory>
#include <optional>
#include <string>

#include "os/byte_stream.h"
#include "os/error.h"
#include "os/file.h"
#include "os/file_lock.h"

namespace convert {

// The DAT file of a job, open for reading.
class InputFile : public os::ByteSource {
 public:
  // The file as it stands now; none where the system cannot tell.
  virtual std::optional<os::FileSnapshot> snapshot() const = 0;
  [[nodiscard]] virtual util::Result<> close() = 0;
};

// A job's lock on its DAT file against other runs of the program. It lasts
// as long as this object, past the close and the move of the file.
class InputLock {
 public:
  virtual ~InputLock() = default;
  // The file that the lock is open on.
  virtual const os::FileIdentity& file() const = 0;
  // Tries once, without waiting; see os::FileLock.
  [[nodiscard]] virtual os::FileLock::State tryLock() = 0;
  // The locked file opened for reading by its path; none (a null pointer)
  // when the path no longer names it: another run has moved it away between
  // the lock's open and the lock.
  [[nodiscard]] virtual util::Result<std::unique_ptr<InputFile>> openForReading() = 0;
};

// The CSV file of a job, open for writing.
class OutputFile : public os::ByteSink {
 public:
  virtual std::optional<os::FileIdentity> diskIdentity() const = 0;
  // Locks the file against other runs, once, without waiting; the lock lasts
  // as long as this object, past close().
  [[nodiscard]] virtual util::Result<os::FileLock::State> lockAgainstOtherRuns() = 0;
  [[nodiscard]] virtual util::Result<> truncate() = 0;
  [[nodiscard]] virtual util::Result<> sync() = 0;
  [[nodiscard]] virtual util::Result<> close() = 0;
};

// What a job does with files by their paths: the system's files in the
// program, fakes in the tests. The errors are those of os::File and
// os::FileLock; openInput is for a DAT file that cannot be locked.
class JobFiles {
 public:
  virtual ~JobFiles() = default;
  [[nodiscard]] virtual util::Result<std::unique_ptr<InputLock>> openInputLock(
      const std::string& path) = 0;
  [[nodiscard]] virtual util::Result<std::unique_ptr<InputFile>> openInput(
      const std::string& path) = 0;
  [[nodiscard]] virtual util::Result<std::unique_ptr<OutputFile>> openOutput(
      const std::string& path) = 0;
  // See os::moveFileIfUnchanged.
  [[nodiscard]] virtual util::Result<> moveIfUnchanged(const std::string& from,
                                                       const std::string& to,
                                                       const os::FileSnapshot& converted) = 0;
};

// The operating system's files.
JobFiles& systemJobFiles();

}  // namespace convert
