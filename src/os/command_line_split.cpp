#include "os/command_line_split.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace os {

namespace {

bool isArgumentSeparator(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// The program's name (the first argument) follows the same rules as every
// other argument, so a quoted path with blanks is one argument.
// One state machine over the characters, as the system's own splitting reads
// them: its states are clearer in one loop than spread over functions.
// NOLINTNEXTLINE(readability-function-size)
std::vector<std::string> splitCommandLine(std::string_view commandLine) {
  std::vector<std::string> arguments;
  std::string current;
  // An argument exists as soon as anything of it is seen, even a pair of
  // double quotes that leaves it empty.
  bool inArgument = false;
  bool inQuotes = false;
  std::size_t i = 0;
  while (i < commandLine.size()) {
    const char c = commandLine[i];
    if (!inQuotes && isArgumentSeparator(c)) {
      if (inArgument) {
        arguments.push_back(std::move(current));
        current.clear();
        inArgument = false;
      }
      ++i;
      continue;
    }
    inArgument = true;
    if (c == '\\') {
      std::size_t runEnd = i;
      while (runEnd < commandLine.size() && commandLine[runEnd] == '\\') ++runEnd;
      const std::size_t runLength = runEnd - i;
      if (runEnd < commandLine.size() && commandLine[runEnd] == '"') {
        current.append(runLength / 2, '\\');
        if (runLength % 2 == 1) {
          current.push_back('"');
          i = runEnd + 1;
        } else {
          i = runEnd;  // The double quote is seen as a quote next time round.
        }
      } else {
        current.append(runLength, '\\');
        i = runEnd;
      }
      continue;
    }
    if (c == '"') {
      if (inQuotes && i + 1 < commandLine.size() && commandLine[i + 1] == '"') {
        current.push_back('"');
        inQuotes = false;
        i += 2;
      } else {
        inQuotes = !inQuotes;
        ++i;
      }
      continue;
    }
    current.push_back(c);
    ++i;
  }
  if (inArgument) arguments.push_back(std::move(current));
  return arguments;
}

}  // namespace os
