#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace util {

// A step's failure as the program reports it: the text that follows the
// words of its line, "open in/R1.DAT: No such file or directory" (the step's
// operation, its path, the cause), or one of the program's fixed texts
// ("short write"). A step makes it; the line's words come from the step.
struct Error {
  std::string text;
};

// One step of the program on a file or folder: the words that open its
// failure line (none where the failure's text is the whole line), the
// operation, and the path it names, or the two paths of a rename. Every line
// of a step's failure, memory refused included, is made from it; the texts
// it names outlive it.
struct Step {
  std::string_view message = {};
  std::string_view operation = {};
  std::string_view path = {};
  std::string_view target = {};  // a rename's second path, named after the first

  // "rename in/R1.DAT arc/R1.DAT: cause"
  void appendFailure(std::string& out, std::string_view cause) const {
    out.append(operation).append(" ").append(path);
    if (!target.empty()) out.append(" ").append(target);
    out.append(": ").append(cause);
  }
  [[nodiscard]] Error failure(std::string_view cause) const {
    Error error;
    error.text.reserve(operation.size() + path.size() + target.size() + cause.size() + 4);
    appendFailure(error.text, cause);
    return error;
  }
};

// The value of an operation, or its failure. The caller must look at it: a
// result dropped unexamined does not compile.
template <typename T = void>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
};

}  // namespace util
