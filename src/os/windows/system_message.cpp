#include "os/windows/system_message.h"

#include <windows.h>

#include "os/windows/wide.h"
#include "util/words.h"

namespace os::windows {

namespace {

constexpr DWORD kUsEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);  // 0x0409

// The text in one language, or nothing when the system has none.
std::wstring messageIn(DWORD language, DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, code, language, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) return {};
  std::wstring text(buffer, length);
  LocalFree(buffer);
  return text;
}

}  // namespace

std::string systemMessage(unsigned long code) {
  std::wstring text = messageIn(kUsEnglish, code);
  if (text.empty()) text = messageIn(0, code);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.pop_back();
  if (text.empty()) return std::string(util::words::kSystemErrorNumber) + std::to_string(code);
  return utf8FromWide(text);
}

util::Error systemError(std::string_view operation, std::string_view path, unsigned long code) {
  return util::Step{.operation = operation, .path = path}.failure(systemMessage(code));
}

}  // namespace os::windows
