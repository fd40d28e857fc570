// The floor under fbf2csv's jobs: for every DAT file of a source folder, the
// system calls of one job and nothing else. The bytes are copied, not converted,
// so what is left is the price of the files themselves: the opens, the lock, the
// reads and writes, the sync of the CSV file, the closes and the move.
//
// Per file, in the order a job makes them:
//   open DAT (read); open DAT again + flock(LOCK_EX | LOCK_NB), held until after
//   the move; open CSV (O_RDWR | O_CREAT) + ftruncate; 4 KiB reads of the DAT,
//   each written to the CSV; close DAT; fdatasync CSV; [--sync-folder: open the
//   CSV's folder, fsync, close]; close CSV; rename DAT into the archive folder;
//   close the lock descriptor. (A job also asks fstat and stat a few times;
//   those cost next to nothing and are left out.)
//
// Usage: job_floor --serial|--threads [--at-most N] [--sync-folder] SOURCE ARCHIVE
//   --serial       one file after another on the main thread
//   --threads      one thread per file (256 KiB stack), all started at once; a
//                  file whose thread the system refuses runs on the main thread
//   --at-most N    with --threads: no more than N jobs running at once (the
//                  next thread starts when one ends), e.g. to stay within the
//                  open-file limit
//   --sync-folder  also fsync the source folder (where the CSV files are made)
//                  after each file's fdatasync
// The CSV file of NAME.DAT is NAME.csv in SOURCE. Exit status 0 when every file
// went through, 1 when any failed (each failure is a line on standard error),
// 2 for a wrong command line.
//
// Built by jobFloor in bench/common.sh; plain C++23 and POSIX.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t pieceSize = 4096;
constexpr std::size_t jobStackSize = 256 * 1024;

struct Settings {
  bool threads = false;
  std::size_t atMost = 0;  // 0: no bound
  bool syncFolder = false;
  std::string source;
  std::string archive;
};

struct Job {
  std::string input;
  std::string output;
  std::string archived;
};

std::atomic<unsigned> failures{0};

void fail(const char* operation, const std::string& path) {
  std::fprintf(stderr, "job_floor: %s %s: %s\n", operation, path.c_str(), std::strerror(errno));
  failures.fetch_add(1, std::memory_order_relaxed);
}

// Closes a descriptor when it leaves scope, unless closed before.
class Descriptor {
 public:
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { close(); }
  int get() const { return descriptor_; }
  bool valid() const { return descriptor_ >= 0; }
  bool close() {
    if (descriptor_ < 0) return true;
    int result = ::close(descriptor_);
    descriptor_ = -1;
    return result == 0;
  }

 private:
  int descriptor_;
};

bool isDatName(std::string_view name) {
  if (name.size() < 4) return false;
  std::string_view extension = name.substr(name.size() - 4);
  return std::ranges::equal(extension, std::string_view(".dat"), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

bool copyBytes(int from, int to, const Job& job) {
  char piece[pieceSize];
  for (;;) {
    ssize_t count = ::read(from, piece, sizeof piece);
    if (count == 0) return true;
    if (count < 0) {
      if (errno == EINTR) continue;
      fail("read", job.input);
      return false;
    }
    ssize_t written = 0;
    while (written < count) {
      ssize_t taken = ::write(to, piece + written, static_cast<std::size_t>(count - written));
      if (taken < 0) {
        if (errno == EINTR) continue;
        fail("write", job.output);
        return false;
      }
      written += taken;
    }
  }
}

void runJob(const Job& job, const Settings& settings) {
  Descriptor input(::open(job.input.c_str(), O_RDONLY | O_CLOEXEC));
  if (!input.valid()) return fail("open", job.input);
  Descriptor lock(::open(job.input.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!lock.valid()) return fail("open", job.input);
  if (flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return fail("flock", job.input);
  Descriptor output(::open(job.output.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (!output.valid()) return fail("open", job.output);
  if (ftruncate(output.get(), 0) != 0) return fail("ftruncate", job.output);
  if (!copyBytes(input.get(), output.get(), job)) return;
  if (!input.close()) return fail("close", job.input);
  if (fdatasync(output.get()) != 0) return fail("fdatasync", job.output);
  if (settings.syncFolder) {
    Descriptor folder(::open(settings.source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return fail("open", settings.source);
    if (fsync(folder.get()) != 0) return fail("fsync", settings.source);
    if (!folder.close()) return fail("close", settings.source);
  }
  if (!output.close()) return fail("close", job.output);
  if (::rename(job.input.c_str(), job.archived.c_str()) != 0) return fail("rename", job.input);
  if (!lock.close()) fail("close", job.input);
}

// Counts the jobs still running; the main thread waits for fewer than a bound,
// and in the end for none.
class Completion {
 public:
  void add() {
    std::lock_guard guard(mutex_);
    ++running_;
  }
  void signal() {
    std::lock_guard guard(mutex_);
    --running_;
    ended_.notify_all();
  }
  void waitUntilZero() { waitUntilBelow(1); }
  void waitUntilBelow(std::size_t count) {
    std::unique_lock guard(mutex_);
    ended_.wait(guard, [this, count] { return running_ < count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  std::size_t running_ = 0;
};

struct ThreadWork {
  const Job* job;
  const Settings* settings;
  Completion* completion;
};

void* runThread(void* argument) {
  std::unique_ptr<ThreadWork> work(static_cast<ThreadWork*>(argument));
  runJob(*work->job, *work->settings);
  work->completion->signal();
  return nullptr;
}

bool startThread(ThreadWork* work) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, jobStackSize);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int result = pthread_create(&thread, &attributes, runThread, work);
  pthread_attr_destroy(&attributes);
  return result == 0;
}

int usage() {
  std::fputs("usage: job_floor --serial|--threads [--at-most N] [--sync-folder] SOURCE ARCHIVE\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  bool modeGiven = false;
  std::vector<std::string> folders;
  for (int index = 1; index < argc; ++index) {
    std::string_view argument = argv[index];
    if (argument == "--serial" || argument == "--threads") {
      settings.threads = argument == "--threads";
      modeGiven = true;
    } else if (argument == "--at-most" && index + 1 < argc) {
      char* end = nullptr;
      settings.atMost = std::strtoull(argv[++index], &end, 10);
      if (*end != '\0' || settings.atMost == 0) return usage();
    } else if (argument == "--sync-folder") {
      settings.syncFolder = true;
    } else if (argument.starts_with("--")) {
      return usage();
    } else {
      folders.emplace_back(argument);
    }
  }
  if (!modeGiven || folders.size() != 2) return usage();
  settings.source = folders[0];
  settings.archive = folders[1];
  // As the program does: every descriptor the system allows, since thousands
  // of jobs at once hold three files each.
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }

  DIR* folder = opendir(settings.source.c_str());
  if (folder == nullptr) {
    fail("open", settings.source);
    return 1;
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = readdir(folder)) {
    if (isDatName(entry->d_name)) names.emplace_back(entry->d_name);
  }
  if (errno != 0) fail("read", settings.source);
  closedir(folder);
  std::ranges::sort(names);

  std::vector<Job> jobs;
  jobs.reserve(names.size());
  for (const std::string& name : names) {
    std::string stem = name.substr(0, name.size() - 4);
    jobs.push_back(Job{.input = settings.source + "/" + name,
                       .output = settings.source + "/" + stem + ".csv",
                       .archived = settings.archive + "/" + name});
  }

  if (settings.threads) {
    static Completion completion;
    for (const Job& job : jobs) {
      if (settings.atMost > 0) completion.waitUntilBelow(settings.atMost);
      completion.add();
      auto work = std::make_unique<ThreadWork>(ThreadWork{&job, &settings, &completion});
      if (startThread(work.get())) {
        work.release();  // the thread owns it now
      } else {
        runJob(job, settings);
        completion.signal();
      }
    }
    completion.waitUntilZero();
  } else {
    for (const Job& job : jobs) runJob(job, settings);
  }
  return failures.load() == 0 ? 0 : 1;
}
