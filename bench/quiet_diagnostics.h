#pragma once

// Diagnostics whose lines and notices go nowhere, for benchmarks that convert
// read timestamps.

#include <string_view>

#include "os/clock.h"
#include "os/standard_streams.h"
#include "run/diagnostics.h"

namespace bench {

class DiscardingText final : public os::TextOutput {
 public:
  void write(std::string_view) override {}
};

struct QuietDiagnostics {
  DiscardingText out;
  run::LogSink log{out, os::localNow};
  run::NoticeStream notices{out};
  run::ErrorTally numErrors;
  run::Diagnostics diagnostics{log, notices, numErrors};
};

}  // namespace bench
