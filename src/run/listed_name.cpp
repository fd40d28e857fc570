#include "run/listed_name.h"

#include <string>

#include "util/words.h"

namespace run {

void reportNameWithSeparator(std::string_view name, const RunSettings& settings,
                             os::PathStyle style, const Diagnostics& diagnostics) {
  // The folder and the name as they are: a join would clean the name away.
  std::string path = settings.sourceFolder;
  const char separator = style == os::PathStyle::windows ? '\\' : '/';
  if (!path.empty() && !os::holdsSeparator(path.substr(path.size() - 1), style)) {
    path.push_back(separator);
  }
  path.append(name);
  diagnostics.log.stepLine(
      {.message = util::words::kOpenFailure, .operation = util::words::kOpen, .path = path},
      util::words::kNameHoldsSeparator);
  diagnostics.numErrors.raise();
}

}  // namespace run
