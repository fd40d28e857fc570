/*
 * Words the clash of two jobs as a failed open, though nothing here touches the file system.
 */
#include "run/shared_output.h"

#include "util/words.h"

namespace run {

void reportSharedOutput(const std::string& outputPath, const std::string& keeperInputPath,
                        const Diagnostics& diagnostics) {
  namespace words = util::words;
  // The step only views outputPath, which must stay unchanged until the line is logged.
  const util::Step step{
      .message = words::kCreateFailure, .operation = words::kOpen, .path = outputPath};
  std::string cause(words::kAlsoOutputOf);
  cause.append(keeperInputPath).append(words::kInThisRun);
  diagnostics.log.stepLine(step, cause);
  diagnostics.numErrors.raise();
}

}  // namespace run
