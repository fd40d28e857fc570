#include "os/standard_streams.h"

#include <windows.h>

#include <algorithm>

#include "os/windows/wide.h"

namespace os {

namespace {

// One of the process's standard handles. A console gets the text as UTF-16
// through the console's own call, so that it shows the characters whatever
// the console's code page; a file or a pipe gets the UTF-8 bytes unchanged.
class StandardHandleOutput final : public TextOutput {
 public:
  explicit StandardHandleOutput(DWORD which) : handle_(GetStdHandle(which)) {
    DWORD mode = 0;
    console_ = usable() && GetConsoleMode(handle_, &mode);
  }

  void write(std::string_view text) override {
    if (!usable() || text.empty()) return;
    if (console_) {
      std::wstring wide = windows::wideFromUtf8(text);
      DWORD written = 0;
      WriteConsoleW(handle_, wide.data(),
                    static_cast<DWORD>(std::min<std::size_t>(wide.size(), MAXDWORD)), &written,
                    nullptr);
      return;
    }
    DWORD written = 0;
    WriteFile(handle_, text.data(),
              static_cast<DWORD>(std::min<std::size_t>(text.size(), MAXDWORD)), &written, nullptr);
  }

 private:
  bool usable() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

  HANDLE handle_;
  bool console_ = false;
};

}  // namespace

TextOutput& standardOutput() {
  static StandardHandleOutput output(STD_OUTPUT_HANDLE);
  return output;
}

TextOutput& standardError() {
  static StandardHandleOutput output(STD_ERROR_HANDLE);
  return output;
}

}  // namespace os
