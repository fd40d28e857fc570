#pragma once

#include <cstdint>
#include <utility>

namespace os::windows {

// A descriptor (POSIX) or handle (Windows) of the system, closed when its
// owner ends unless it was given up first.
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
  bool isOpen() const { return open_; }
  // Gives the handle up to the caller, who closes it.
  Native release() {
    open_ = false;
    return native_;
  }
  // Closes the handle now, if it is open; a failure to close is not seen.
  void reset() noexcept {
    if (open_) closeNative(native_);
    open_ = false;
  }

 private:
  static void closeNative(Native native) noexcept;  // by the platform

  Native native_ = 0;
  bool open_ = false;
};

}  // namespace os::windows
