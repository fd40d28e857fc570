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
  [[nodiscard]] virtual util::Result<> close() = 0;
};

// The lock of a job on its DAT file against other runs of the program. It
// lasts as long as this object, past the close and the move of the file.
class InputLock {
 public:
  virtual ~InputLock() = default;
  virtual os::FileLock::State state() const = 0;
  // The locked file opened for reading by its path, once the lock is held;
  // none (a null pointer) when the path no longer names it: another run has
  // moved it away between the lock's open and the lock.
  [[nodiscard]] virtual util::Result<std::unique_ptr<InputFile>> openForReading() = 0;
};

// The CSV file of a job, open for writing.
class OutputFile : public os::ByteSink {
 public:
  virtual std::optional<os::FileIdentity> diskIdentity() const = 0;
  [[nodiscard]] virtual util::Result<> truncate() = 0;
  [[nodiscard]] virtual util::Result<> sync() = 0;
  [[nodiscard]] virtual util::Result<> close() = 0;
};

// What a job does with files by their paths: the system's files in the
// program, fakes in the tests. The errors are those of os::File;
// openInput is for a DAT file that cannot be locked.
class JobFiles {
 public:
  virtual ~JobFiles() = default;
  // Tries once, without waiting; see os::FileLock.
  [[nodiscard]] virtual util::Result<std::unique_ptr<InputLock>> lockInput(
      const std::string& path) = 0;
  [[nodiscard]] virtual util::Result<std::unique_ptr<InputFile>> openInput(
      const std::string& path) = 0;
  [[nodiscard]] virtual util::Result<std::unique_ptr<OutputFile>> openOutput(
      const std::string& path) = 0;
  [[nodiscard]] virtual util::Result<> moveReplacing(const std::string& from,
                                                     const std::string& to) = 0;
};

// The operating system's files.
JobFiles& systemJobFiles();

}  // namespace convert
