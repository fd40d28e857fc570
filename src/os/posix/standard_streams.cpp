#include "os/standard_streams.h"

#include <errno.h>
#include <unistd.h>

namespace os {

namespace {

class DescriptorOutput final : public TextOutput {
 public:
  explicit DescriptorOutput(int descriptor) : descriptor_(descriptor) {}

  void write(std::string_view text) override {
    // One call carries the whole text; the loop only finishes a write that a
    // signal or a full pipe cut short. Failures are ignored.
    while (!text.empty()) {
      ssize_t written = ::write(descriptor_, text.data(), text.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return;
      text.remove_prefix(static_cast<std::size_t>(written));
    }
  }

 private:
  int descriptor_;
};

}  // namespace

TextOutput& standardOutput() {
  static DescriptorOutput out(STDOUT_FILENO);
  return out;
}

TextOutput& standardError() {
  static DescriptorOutput err(STDERR_FILENO);
  return err;
}

}  // namespace os
