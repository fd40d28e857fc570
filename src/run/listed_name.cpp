#include "run/listed_name.h"

#include <string>

#include "os/error.h"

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
  const util::Error error = os::operationError("open", path, "name holds a path separator");
  diagnostics.log.logLine({"error trying to open input file:", error.text});
  diagnostics.numErrors.raise();
}

}  // namespace run
