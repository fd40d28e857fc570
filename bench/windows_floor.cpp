// The floor under the Windows build of fbf2csv: for every DAT file of a source
// folder, the Windows calls that copy it and archive it, and nothing else. The
// bytes are copied, not converted, so what is left is the price of the files
// themselves as the system (here: Wine) serves them.
//
// Per file: CreateFileW the DAT file (GENERIC_READ, OPEN_EXISTING); CreateFileW
// the CSV file in the output folder (GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS)
// and SetEndOfFile at offset 0; 4 KiB ReadFile calls, each piece written with
// WriteFile; CloseHandle of the DAT file; FlushFileBuffers and CloseHandle of the
// CSV file; MoveFileExW (MOVEFILE_REPLACE_EXISTING) of the DAT file into the
// archive folder. The program's lock handle (a second open, LockFileEx and an
// identity check) is left out.
//
// Usage:
//   windows_floor copy [--serial] SOURCE OUTPUT ARCHIVE
//     every *.dat file of SOURCE (any case), NAME.DAT to OUTPUT\NAME.csv, then
//     moved to ARCHIVE\NAME.DAT; one thread per file (256 KiB stack
//     reservation, as the program's), all started at once, or with --serial
//     one file after another on the main thread
//   windows_floor threads N
//     starts N threads that return at once (same stack reservation) and waits
//     for them: the price of a thread start on its own
// Both print one line on standard output with the time measured inside the
// process (QueryPerformanceCounter), without the start of the process. Exit
// status 0 when everything went through, 1 when any call failed (a line each on
// standard error), 2 for a wrong command line.
//
// Built by bench/windows.sh with mingw-w64 (-static -municode); plain C++23 and
// the Windows API, wide-character calls only.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr DWORD kPieceSize = 4096;
constexpr SIZE_T kStackReservation = 256 * 1024;
constexpr DWORD kSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

struct Job {
  std::wstring input;
  std::wstring output;
  std::wstring archived;
};

std::atomic<unsigned> failures{0};

void fail(const wchar_t* operation, const std::wstring& path) {
  DWORD code = GetLastError();
  std::fwprintf(stderr, L"windows_floor: %ls %ls: error %lu\n", operation, path.c_str(),
                static_cast<unsigned long>(code));
  failures.fetch_add(1, std::memory_order_relaxed);
}

// Closes a handle when it leaves scope, unless closed before.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { close(); }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool close() {
    if (handle_ == INVALID_HANDLE_VALUE) return true;
    BOOL closed = CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return closed != 0;
  }

 private:
  HANDLE handle_;
};

bool isDatName(std::wstring_view name) {
  if (name.size() < 4) return false;
  std::wstring_view extension = name.substr(name.size() - 4);
  return std::ranges::equal(extension, std::wstring_view(L".dat"), [](wchar_t a, wchar_t b) {
    return (a >= L'A' && a <= L'Z' ? static_cast<wchar_t>(a - L'A' + L'a') : a) == b;
  });
}

bool copyBytes(HANDLE from, HANDLE to, const Job& job) {
  char piece[kPieceSize];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(from, piece, kPieceSize, &got, nullptr)) {
      if (GetLastError() == ERROR_HANDLE_EOF) return true;
      fail(L"ReadFile", job.input);
      return false;
    }
    if (got == 0) return true;
    DWORD written = 0;
    while (written < got) {
      DWORD taken = 0;
      if (!WriteFile(to, piece + written, got - written, &taken, nullptr) || taken == 0) {
        fail(L"WriteFile", job.output);
        return false;
      }
      written += taken;
    }
  }
}

void runJob(const Job& job) {
  Handle input(CreateFileW(job.input.c_str(), GENERIC_READ, kSharing, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!input.valid()) return fail(L"CreateFileW", job.input);
  Handle output(CreateFileW(job.output.c_str(), GENERIC_READ | GENERIC_WRITE, kSharing, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!output.valid()) return fail(L"CreateFileW", job.output);
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(output.get(), start, nullptr, FILE_BEGIN) || !SetEndOfFile(output.get())) {
    return fail(L"SetEndOfFile", job.output);
  }
  if (!copyBytes(input.get(), output.get(), job)) return;
  if (!input.close()) return fail(L"CloseHandle", job.input);
  if (!FlushFileBuffers(output.get())) return fail(L"FlushFileBuffers", job.output);
  if (!output.close()) return fail(L"CloseHandle", job.output);
  if (!MoveFileExW(job.input.c_str(), job.archived.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    fail(L"MoveFileExW", job.input);
  }
}

DWORD WINAPI runJobThread(void* parameter) {
  runJob(*static_cast<const Job*>(parameter));
  return 0;
}

DWORD WINAPI doNothing(void*) { return 0; }

HANDLE startThread(LPTHREAD_START_ROUTINE routine, void* parameter) {
  return CreateThread(nullptr, kStackReservation, routine, parameter,
                      STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
}

// Waits for every thread and closes its handle, MAXIMUM_WAIT_OBJECTS at a time.
void waitForAll(std::vector<HANDLE>& threads) {
  for (std::size_t at = 0; at < threads.size(); at += MAXIMUM_WAIT_OBJECTS) {
    auto count =
        static_cast<DWORD>(std::min<std::size_t>(MAXIMUM_WAIT_OBJECTS, threads.size() - at));
    if (WaitForMultipleObjects(count, threads.data() + at, TRUE, INFINITE) == WAIT_FAILED) {
      fail(L"WaitForMultipleObjects", L"");
    }
  }
  for (HANDLE thread : threads) CloseHandle(thread);
  threads.clear();
}

double secondsSince(LARGE_INTEGER start) {
  LARGE_INTEGER frequency{};
  LARGE_INTEGER end{};
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&end);
  return static_cast<double>(end.QuadPart - start.QuadPart) /
         static_cast<double>(frequency.QuadPart);
}

std::wstring joined(const std::wstring& folder, std::wstring_view name) {
  std::wstring path = folder;
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
  path += name;
  return path;
}

std::vector<Job> listJobs(const std::wstring& source, const std::wstring& output,
                          const std::wstring& archive) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW entry{};
  std::wstring pattern = joined(source, L"*");
  HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    fail(L"FindFirstFileExW", source);
    return {};
  }
  do {
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && isDatName(entry.cFileName)) {
      names.emplace_back(entry.cFileName);
    }
  } while (FindNextFileW(search, &entry));
  if (GetLastError() != ERROR_NO_MORE_FILES) fail(L"FindNextFileW", source);
  FindClose(search);
  std::ranges::sort(names);

  std::vector<Job> jobs;
  jobs.reserve(names.size());
  for (const std::wstring& name : names) {
    std::wstring_view stem = std::wstring_view(name).substr(0, name.size() - 4);
    jobs.push_back(Job{.input = joined(source, name),
                       .output = joined(output, std::wstring(stem) + L".csv"),
                       .archived = joined(archive, name)});
  }
  return jobs;
}

int copyMode(bool serial, const std::wstring& source, const std::wstring& output,
             const std::wstring& archive) {
  LARGE_INTEGER start{};
  QueryPerformanceCounter(&start);
  std::vector<Job> jobs = listJobs(source, output, archive);
  if (serial) {
    for (const Job& job : jobs) runJob(job);
  } else {
    std::vector<HANDLE> threads;
    threads.reserve(jobs.size());
    for (Job& job : jobs) {
      HANDLE thread = startThread(runJobThread, &job);
      if (thread == nullptr) {
        runJob(job);  // refused: the main thread does it, as in the program
      } else {
        threads.push_back(thread);
      }
    }
    waitForAll(threads);
  }
  std::wprintf(L"copy %ls: %zu files, %u failures, %.6f s in the process\n",
               serial ? L"serial" : L"threads", jobs.size(), failures.load(), secondsSince(start));
  return failures.load() == 0 ? 0 : 1;
}

int threadsMode(unsigned long count) {
  std::vector<HANDLE> threads;
  threads.reserve(count);
  LARGE_INTEGER start{};
  QueryPerformanceCounter(&start);
  for (unsigned long index = 0; index < count; ++index) {
    HANDLE thread = startThread(doNothing, nullptr);
    if (thread == nullptr) {
      fail(L"CreateThread", L"");
      break;
    }
    threads.push_back(thread);
  }
  std::size_t started = threads.size();
  waitForAll(threads);
  double seconds = secondsSince(start);
  std::wprintf(L"threads: %zu started and ended, %.6f s in the process, %.1f us per thread\n",
               started, seconds, started == 0 ? 0.0 : seconds * 1e6 / static_cast<double>(started));
  return failures.load() == 0 ? 0 : 1;
}

int usage() {
  std::fputws(
      L"usage: windows_floor copy [--serial] SOURCE OUTPUT ARCHIVE\n"
      L"       windows_floor threads N\n",
      stderr);
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring_view> arguments(argv + 1, argv + argc);
  if (arguments.size() == 2 && arguments[0] == L"threads") {
    wchar_t* end = nullptr;
    unsigned long count = std::wcstoul(argv[2], &end, 10);
    if (end == argv[2] || *end != L'\0') return usage();
    return threadsMode(count);
  }
  if (arguments.empty() || arguments[0] != L"copy") return usage();
  arguments.erase(arguments.begin());
  bool serial = false;
  if (!arguments.empty() && arguments[0] == L"--serial") {
    serial = true;
    arguments.erase(arguments.begin());
  }
  if (arguments.size() != 3) return usage();
  return copyMode(serial, std::wstring(arguments[0]), std::wstring(arguments[1]),
                  std::wstring(arguments[2]));
}
