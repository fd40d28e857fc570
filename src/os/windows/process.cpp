#include "os/process.h"

#include <windows.h>

#include <cstdlib>

#include "os/command_line_split.h"
#include "os/windows/started_threads.h"
#include "os/windows/wide.h"

namespace os {

namespace {

// The full path of the program's executable, however long it is.
std::string executablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return windows::utf8FromWide(path);
    }
    path.resize(path.size() * 2);  // cut short: try again with more room
  }
}

}  // namespace

void prepareUnattendedProcess() {
  // No dialog box for a drive that is not ready, a file the loader cannot
  // open or a crash: a scheduled run must always end with its exit status.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  // The runtime's own reports (a failed assertion, an abort) go to standard
  // error instead of a message box.
  _set_error_mode(_OUT_TO_STDERR);
}

std::optional<std::size_t> openFileLimit() {
  // Windows itself lets a process hold some sixteen million handles, but
  // the same program also runs under Wine, where every open file and every
  // thread takes descriptors of the Wine server, one Linux process for all
  // the Windows programs of a session, whose limit (1,024 as a rule) a
  // Windows program cannot ask for: beyond it Wine fails inside its own
  // calls, and the run never ends. A job there takes some nine of them, so
  // the program allows itself so many handles that its jobs take well under
  // that limit: 64 jobs at once (see run::jobsAtOnce), enough to keep a disk
  // busy.
  constexpr std::size_t kHandlesAllowed = 320;
  return kHandlesAllowed;
}

std::vector<std::string> commandLineArguments(int /*argc*/, char** /*argv*/) {
  // The runtime's argv follows other splitting rules and a code page; the
  // program reads the command line itself.
  const wchar_t* commandLine = GetCommandLineW();
  std::vector<std::string> arguments =
      splitCommandLine(windows::utf8FromWide(commandLine == nullptr ? L"" : commandLine));
  if (arguments.empty()) arguments.push_back(executablePath());
  return arguments;
}

std::uint64_t processId() { return static_cast<std::uint64_t>(GetCurrentProcessId()); }

void endProcess(int status) {
  windows::waitForStartedThreads();
  ExitProcess(static_cast<UINT>(status));
}

}  // namespace os
