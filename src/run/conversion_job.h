#pragma once

#include <cstdint>
#include <string>

namespace run {

// One DAT file's unit of work: the job's own copies of its paths and offset.
struct ConversionJob {
  std::string inputPath;
  std::string outputPath;
  std::string archivePath;
  std::int64_t offsetHours = 0;
};

}  // namespace run
