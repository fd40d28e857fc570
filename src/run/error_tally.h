#pragma once

#include <atomic>
#include <cstdint>

namespace run {

// The count of everything that went wrong in a run. Raised by one from any
// thread, after the line or notice that it counts; read once at the end.
class ErrorTally {
 public:
  void raise() { count_.fetch_add(1, std::memory_order_relaxed); }
  std::uint64_t read() const { return count_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> count_{0};
};

}  // namespace run
