/*
 * Implements the job's file interfaces on the real file system by forwarding to the os layer. A
 * single stateless factory opens locks, inputs and outputs; each object it returns owns its os
 * handle and is handed over as a unique_ptr. Failures to open come back as error values, with no
 * object made. An input can be opened directly by path or through its lock, which ties the opening
 * to the locked file's identity.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "convert/job_files.h"

namespace convert {

namespace {

class SystemInput final : public InputFile {
 public:
  explicit SystemInput(os::File file) : file_(std::move(file)) {}

  os::ReadOutcome read(std::span<char> into) override { return file_.read(into); }
  std::optional<os::FileSnapshot> snapshot() const override { return file_.snapshot(); }
  util::Result<> close() override { return file_.close(); }

 private:
  os::File file_;
};

class SystemLock final : public InputLock {
 public:
  SystemLock(os::FileLock lock, std::string path)
      : lock_(std::move(lock)), path_(std::move(path)) {}

  const os::FileIdentity& file() const override { return lock_.file(); }
  os::FileLock::State tryLock() override { return lock_.tryLock(); }
  // Three results: an error when the opening fails, a null pointer as a success when the path no
  // longer leads to the locked file, and otherwise the open file. Callers must test for null
  // before use.
  util::Result<std::unique_ptr<InputFile>> openForReading() override {
    auto file = os::File::openForReadingIfStill(path_, lock_.file());
    if (!file) return std::unexpected(std::move(file.error()));
    if (!*file) return nullptr;
    return std::make_unique<SystemInput>(std::move(**file));
  }

 private:
  os::FileLock lock_;
  std::string path_;
};

class SystemOutput final : public OutputFile {
 public:
  explicit SystemOutput(os::File file) : file_(std::move(file)) {}

  // Every whole step of bytes written is handed to the disk at once, so that
  // writing a large CSV file to disk goes on while the conversion does, and
  // the sync before the move waits only for the last step.
  os::WriteOutcome write(std::span<const char> bytes) override {
    os::WriteOutcome outcome = file_.write(bytes);
    // Counts what was really written, which may be less than was asked for, so the range handed
    // over below never runs past the written bytes.
    written_ += outcome.count;
    // With two writes of 700000 bytes, the first stays below the step of 1048576; the second
    // brings the total to 1400000, and all of it is handed over, not just one step.
    if (written_ - writtenBack_ >= kWriteBackStep) {
      file_.startWriteBack(writtenBack_, written_ - writtenBack_);
      writtenBack_ = written_;
    }
    return outcome;
  }
  std::optional<os::FileIdentity> diskIdentity() const override { return file_.diskIdentity(); }
  util::Result<os::FileLock::State> lockAgainstOtherRuns() override {
    auto lock = os::FileLock::onOpenFile(file_);
    if (!lock) return std::unexpected(std::move(lock.error()));
    // Kept in the object before it is tried, so that a lock obtained lasts beyond this call. A
    // lock held elsewhere is a state in the result, not an error.
    lock_.emplace(std::move(*lock));
    return lock_->tryLock();
  }
  // Leaves the two counts below as they are, so it belongs before the first write.
  util::Result<> truncate() override { return file_.truncate(); }
  util::Result<> sync() override { return file_.sync(); }
  util::Result<> close() override { return file_.close(); }

 private:
  static constexpr std::uint64_t kWriteBackStep = std::uint64_t{1} << 20;

  os::File file_;
  // Declared after file_ and so destroyed before it.
  std::optional<os::FileLock> lock_;
  std::uint64_t written_ = 0;      // since the file was emptied
  std::uint64_t writtenBack_ = 0;  // handed to the disk up to here
};

class SystemJobFiles final : public JobFiles {
 public:
  util::Result<std::unique_ptr<InputLock>> openInputLock(const std::string& path) override {
    auto lock = os::FileLock::open(path);
    if (!lock) return std::unexpected(std::move(lock.error()));
    return std::make_unique<SystemLock>(std::move(*lock), path);
  }
  util::Result<std::unique_ptr<InputFile>> openInput(const std::string& path) override {
    auto file = os::File::openForReading(path);
    if (!file) return std::unexpected(std::move(file.error()));
    return std::make_unique<SystemInput>(std::move(*file));
  }
  util::Result<std::unique_ptr<OutputFile>> openOutput(const std::string& path) override {
    auto file = os::File::openForWriting(path);
    if (!file) return std::unexpected(std::move(file.error()));
    return std::make_unique<SystemOutput>(std::move(*file));
  }
  util::Result<> moveIfUnchanged(const std::string& from, const std::string& to,
                                 const os::FileSnapshot& converted) override {
    return os::moveFileIfUnchanged(from, to, converted);
  }
};

}  // namespace

JobFiles& systemJobFiles() {
  // Built on the first call, which the language makes safe between threads; having no fields, one
  // object serves every caller.
  static SystemJobFiles files;
  return files;
}

}  // namespace convert
