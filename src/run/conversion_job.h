#pragma once

#include <cstdint>
#include <string>

#include "os/file_system.h"

namespace run {

// One DAT file's unit of work: the job's own copies of its paths and offset.
struct ConversionJob {
  std::string inputPath;
  std::string outputPath;
  std::string archivePath;
  std::int64_t offsetHours = 0;
  // The file the listing found at inputPath ({0, 0}: not known).
  os::FileIdentity listed;
};

}  // namespace run
