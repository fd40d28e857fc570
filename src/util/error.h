#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace util {

// A failure as the program reports it: one line of text. A failure of the
// system names the operation, the path and the cause; the program's own
// failures ("short write", "token too long") carry fixed texts.
struct Error {
  std::string text;
};

// The cause given for memory the system refused.
inline constexpr std::string_view kOutOfMemory = "out of memory";

// The value of an operation, or its failure. The caller must look at it: a
// result dropped unexamined does not compile.
template <typename T = void>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
};

}  // namespace util
