#pragma once

#include <cstdint>
#include <string>

namespace run {

// What the command line decided; fixed before any job starts.
struct RunSettings {
  std::string sourceFolder;
  std::string outputFolder;
  std::string archiveFolder;
  std::int64_t offsetHours = 0;
};

}  // namespace run
