#include "run/shared_output.h"

namespace run {

void reportSharedOutput(const std::string& outputPath, const std::string& keeperInputPath,
                        const Diagnostics& diagnostics) {
  const util::Error error = os::operationError(
      "open", outputPath, "also the output file of " + keeperInputPath + " in this run");
  diagnostics.log.logLine({"error trying to create output file:", error.text});
  diagnostics.numErrors.raise();
}

}  // namespace run
