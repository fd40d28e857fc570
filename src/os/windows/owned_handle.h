#pragma once

#include <cstdint>
#include <utility>

namespace os::windows {

// A handle of the system that CloseHandle closes (a file's or a folder's),
// closed when its owner ends.
class OwnedHandle {
 public:
  using Native = std::intptr_t;

  OwnedHandle() = default;
  explicit OwnedHandle(Native native) : native_(native), open_(true) {}
  OwnedHandle(OwnedHandle&& other) noexcept
      : native_(other.native_), open_(std::exchange(other.open_, false)) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      reset();
      native_ = other.native_;
      open_ = std::exchange(other.open_, false);
    }
    return *this;
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { reset(); }

  Native get() const { return native_; }
  // Closes the handle now, if it is open; a failure to close is not seen.
  void reset() noexcept {
    if (open_) closeNative(native_);
    open_ = false;
  }

 private:
  static void closeNative(Native native) noexcept;  // in file_system.cpp

  Native native_ = 0;
  bool open_ = false;
};

}  // namespace os::windows
