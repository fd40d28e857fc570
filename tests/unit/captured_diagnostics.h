#pragma once

// Diagnostics whose log lines and notices are kept for the test to read, with
// a log clock that always says the same moment.

#include "fake_streams.h"
#include "run/diagnostics.h"

namespace fakes {

inline os::LocalTime logClock() { return {2024, 3, 5, 7, 8, 9, 0}; }

struct CapturedDiagnostics {
  CapturedOutput errors;
  CapturedOutput out;
  run::LogSink log{errors, logClock};
  run::NoticeStream notices{out};
  run::ErrorTally tally;
  run::Diagnostics diagnostics{log, notices, tally};

  // The log lines without their timestamps and line feeds.
  std::vector<std::string> logTexts() const {
    std::vector<std::string> texts;
    for (const std::string& line : errors.pieces)
      texts.push_back(line.substr(20, line.size() - 21));
    return texts;
  }
};

}  // namespace fakes
