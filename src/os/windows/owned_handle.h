#pragma once

#include <cstdint>

namespace os::windows {

// A handle of the system that CloseHandle closes (a file's or a folder's),
// closed when its owner ends; a failure to close is not seen.
class OwnedHandle {
 public:
  using Native = std::intptr_t;

  explicit OwnedHandle(Native native) : native_(native) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { closeNative(native_); }

  Native get() const { return native_; }

 private:
  static void closeNative(Native native) noexcept;  // in file_system.cpp

  Native native_;
};

}  // namespace os::windows
