#include "job/hand_over.h"
#include "job/job_road.h"
#include "job/rename_turns.h"
#include "job/run_road.h"
#include "os/clock.h"
#include "os/file_system.h"
#include "os/process.h"
#include "os/standard_streams.h"
#include "run/batch_run.h"
#include "run/command_line.h"
#include "run/diagnostics.h"
#include "run/job_starter.h"

int main(int argc, char** argv) {
  os::prepareUnattendedProcess();
  os::TextOutput& out = os::standardOutput();
  os::TextOutput& err = os::standardError();
  run::LogSink log(err, os::localNow);
  run::NoticeStream notices(out);
  run::ErrorTally numErrors;
  const run::Diagnostics diagnostics{log, notices, numErrors};

  const std::vector<std::string> arguments = os::commandLineArguments(argc, argv);
  auto settings = run::parseCommandLine(arguments, out, err);
  if (!settings) os::endProcess(settings.error());

  job::RenameTurns files(os::systemFileSystem());
  os::endProcess(job::runFolders(*settings, diagnostics,
                                 {files, run::threadPerJob(), job::makeRunTag(os::processId()),
                                  run::jobsAtOnce(os::openFileLimit(), job::kHandlesPerJob)}));
}
