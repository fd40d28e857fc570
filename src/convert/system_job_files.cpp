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
  util::Result<> close() override { return file_.close(); }

 private:
  os::File file_;
};

class SystemLock final : public InputLock {
 public:
  SystemLock(os::FileLock lock, std::string path)
      : lock_(std::move(lock)), path_(std::move(path)) {}

  os::FileLock::State state() const override { return lock_.state(); }
  util::Result<std::unique_ptr<InputFile>> openForReading() override {
    std::optional<os::FileIdentity> locked = lock_.lockedFile();
    if (!locked) return nullptr;
    auto file = os::File::openForReadingIfStill(path_, *locked);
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

  os::WriteOutcome write(std::span<const char> bytes) override { return file_.write(bytes); }
  std::optional<os::FileIdentity> diskIdentity() const override { return file_.diskIdentity(); }
  util::Result<> truncate() override { return file_.truncate(); }
  util::Result<> sync() override { return file_.sync(); }
  util::Result<> close() override { return file_.close(); }

 private:
  os::File file_;
};

class SystemJobFiles final : public JobFiles {
 public:
  util::Result<std::unique_ptr<InputLock>> lockInput(const std::string& path) override {
    auto lock = os::FileLock::tryLock(path);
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
  util::Result<> moveReplacing(const std::string& from, const std::string& to) override {
    return os::moveFileReplacing(from, to);
  }
};

}  // namespace

JobFiles& systemJobFiles() {
  static SystemJobFiles files;
  return files;
}

}  // namespace convert
