#include "os/file_name_key.h"

#include <windows.h>

#include "os/windows/wide.h"

namespace os {

std::string fileNameKey(std::string_view path) {
  std::wstring wide = windows::wideFromUtf8(path);
  if (wide.empty()) return {};
  // Upper case by the file system's rules (the default of LCMAP_UPPERCASE),
  // which maps every UTF-16 unit to one unit: the length stays.
  std::wstring upper(wide.size(), L'\0');
  int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(),
                             static_cast<int>(wide.size()), upper.data(),
                             static_cast<int>(upper.size()), nullptr, nullptr, 0);
  if (length <= 0) return std::string(path);
  upper.resize(static_cast<std::size_t>(length));
  return windows::utf8FromWide(upper);
}

}  // namespace os
