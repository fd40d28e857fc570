#include "os/process.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace os {

void prepareUnattendedProcess() {
  // Every job holds two files open at once, and a large folder means
  // thousands of jobs: take every descriptor the system allows.
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  // A closed pipe on a standard stream must not kill the run: such a write
  // fails like any other and is ignored.
  signal(SIGPIPE, SIG_IGN);
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void endProcess(int status) { _exit(status); }

}  // namespace os
