#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace os {

// A failure as the program reports it: one line of text that names the
// operation, the path and the cause.
struct Error {
  std::string text;
};

template <typename T = void>
using Result = std::expected<T, Error>;

// "open /data/R1.DAT: No such file or directory": operation, blank, path,
// colon, blank, cause.
inline Error operationError(std::string_view operation, std::string_view path,
                            std::string_view cause) {
  std::string text;
  text.reserve(operation.size() + path.size() + cause.size() + 3);
  text.append(operation).append(" ").append(path).append(": ").append(cause);
  return Error{std::move(text)};
}

}  // namespace os
