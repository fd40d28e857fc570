#pragma once

#include "run/error_tally.h"
#include "run/log_sink.h"
#include "run/notice_stream.h"

namespace run {

// The three channels through which a run tells a person what happened. They
// live for the whole process and are shared by every job.
struct Diagnostics {
  LogSink& log;
  NoticeStream& notices;
  ErrorTally& numErrors;
};

}  // namespace run
