#include "os/process.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>

namespace os {

namespace {

// A scheduler or a daemon wrapper may start the program with standard input,
// output or error closed. The first files a job opened would then get their
// numbers, and notices and log lines would be written into CSV files. Each
// closed one is opened on /dev/null, so its writes go nowhere instead.
void occupyClosedStandardDescriptors() {
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one, since those below it are open.
    int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != descriptor) ::close(opened);
  }
}

// The descriptors open now, whoever opened them: a launcher may leave any
// number open across its exec, and each takes a place under the limit.
// Linux lists them in /proc/self/fd (with the listing's own descriptor, "."
// and ".."); elsewhere each number below the limit is asked.
std::size_t descriptorsOpenNow(std::size_t limit) {
  if (DIR* folder = opendir("/proc/self/fd")) {
    std::size_t entries = 0;
    while (readdir(folder) != nullptr) ++entries;
    closedir(folder);
    constexpr std::size_t kNotOpenBefore = 3;
    return entries > kNotOpenBefore ? entries - kNotOpenBefore : 0;
  }
  std::size_t open = 0;
  for (std::size_t descriptor = 0; descriptor < limit; ++descriptor) {
    if (fcntl(static_cast<int>(descriptor), F_GETFD) != -1) ++open;
  }
  return open;
}

}  // namespace

void prepareUnattendedProcess() {
  occupyClosedStandardDescriptors();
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
  // Nor a CSV file that reaches the file-size limit (ulimit -f): the write
  // fails with "File too large", the job gives its line, the others go on.
  signal(SIGXFSZ, SIG_IGN);
}

std::optional<std::size_t> openFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  const auto total = static_cast<std::size_t>(limit.rlim_cur);
  const std::size_t open = descriptorsOpenNow(total);
  return open < total ? total - open : 0;
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::uint64_t processId() { return static_cast<std::uint64_t>(getpid()); }

void endProcess(int status) { _exit(status); }

}  // namespace os
