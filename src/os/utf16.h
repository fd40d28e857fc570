#pragma once

#include <string>
#include <string_view>

namespace os {

// UTF-16 (as Windows names files and arguments) to UTF-8 and back. An unpaired
// surrogate is encoded like any other code point (three bytes), so that every
// name the system can give round-trips to the very same name.
std::string utf16ToUtf8(std::u16string_view text);
std::u16string utf8ToUtf16(std::string_view text);

}  // namespace os
