#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "os/byte_stream.h"
#include "os/file_system.h"

namespace job {

// A DAT file read through its handle; a failure reads "read PATH: cause".
class HandleSource final : public os::ByteSource {
 public:
  HandleSource(os::FileSystem& files, const os::OpenHandle& handle, const std::string& path)
      : files_(files), handle_(handle), path_(path) {}

  os::ReadOutcome read(std::span<char> into) override;

 private:
  os::FileSystem& files_;
  const os::OpenHandle& handle_;
  const std::string& path_;
};

// A CSV file written through its handle. Every byte offered is written, or as
// many as the file took before a failure, which comes back as "write PATH:
// cause". Every whole step of bytes written is handed to the disk at once,
// so that writing a large CSV file to disk goes on while the conversion does,
// and the sync before the hand-over waits only for the last step.
class HandleSink final : public os::ByteSink {
 public:
  HandleSink(os::FileSystem& files, const os::OpenHandle& handle, const std::string& path)
      : files_(files), handle_(handle), path_(path) {}

  os::WriteOutcome write(std::span<const char> bytes) override;
  // The bytes the file took from this sink since it was emptied.
  [[nodiscard]] std::uint64_t written() const { return written_; }

 private:
  static constexpr std::uint64_t kWriteBackStep = std::uint64_t{1} << 20;

  os::FileSystem& files_;
  const os::OpenHandle& handle_;
  const std::string& path_;
  std::uint64_t written_ = 0;      // since the file was emptied
  std::uint64_t writtenBack_ = 0;  // handed to the disk up to here
};

}  // namespace job
