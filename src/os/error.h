#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace os {

// The cause given for a folder where a file is wanted, in the same words on
// every platform: the systems' own texts for it differ, or mislead.
inline constexpr std::string_view kIsADirectory = "is a directory";

// "open /data/R1.DAT: No such file or directory": operation, blank, path,
// colon, blank, cause.
inline util::Error operationError(std::string_view operation, std::string_view path,
                                  std::string_view cause) {
  std::string text;
  text.reserve(operation.size() + path.size() + cause.size() + 3);
  text.append(operation).append(" ").append(path).append(": ").append(cause);
  return util::Error{std::move(text)};
}

}  // namespace os
