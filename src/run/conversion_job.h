#pragma once

#include <cstdint>
#include <string>

#include "run/completion_counter.h"

namespace run {

// One DAT file's unit of work. The paths and the offset are the job's own
// copies; the completion signal must be given exactly once, on every way out.
struct ConversionJob {
  std::string inputPath;
  std::string outputPath;
  std::string archivePath;
  std::int64_t offsetHours = 0;
  CompletionCounter* completion = nullptr;
};

}  // namespace run
