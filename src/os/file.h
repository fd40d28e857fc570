#pragma once

#include <cstdint>
#include <string>

#include "os/byte_stream.h"
#include "os/error.h"

namespace os {

// An open file, owned: the destructor closes it when close() was not called.
// Every error names the operation ("open", "read", "write", "close") and the
// path exactly as it was handed in.
class File final : public ByteSource, public ByteSink {
 public:
  // Opens an existing file for reading. A folder is refused with the cause
  // "is a directory".
  static Result<File> openForReading(const std::string& path);
  // Creates a file for reading and writing, emptying one that exists. A path
  // that names a folder is refused with the cause "is a directory".
  static Result<File> createForWriting(const std::string& path);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() override;

  ReadOutcome read(std::span<char> into) override;
  // Takes every byte, or as many as the file took before a failure, which
  // then comes back with its cause. It may still take fewer bytes without a
  // failure where the system gives no cause.
  WriteOutcome write(std::span<const char> bytes) override;
  Result<> close();

  const std::string& path() const { return path_; }

 private:
  using Handle = std::intptr_t;
  File(Handle handle, std::string path);
  void release() noexcept;

  Handle handle_;
  std::string path_;
  bool open_ = false;
};

// Moves a file in one operation, replacing a file at the target; never a copy,
// so it fails between volumes. The error reads "rename FROM TO: cause".
Result<> moveFileReplacing(const std::string& from, const std::string& to);

}  // namespace os
