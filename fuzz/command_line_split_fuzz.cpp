// Splitting a Windows command line into arguments.
//
// Properties:
// - any list of arguments (empty ones, blanks, TABs, double quotes and
//   backslashes in every arrangement), quoted by the inverse of the rules and
//   joined with blanks, splits back into the very same list;
// - any text at all splits without fault, and a split list, quoted and joined
//   again, splits into itself.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "os/command_line_split.h"

namespace {

// The inverse rules: an argument without blank, TAB or double quote (and not
// empty) stands as it is; any other is put in double quotes, with each double
// quote behind a backslash and the backslashes in front of a double quote, or
// of the closing one, doubled.
std::string quoteArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(2 * backslashes + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  out.append(2 * backslashes, '\\');
  out.push_back('"');
  return out;
}

std::string commandLineOf(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line.push_back(' ');
    line.append(quoteArgument(argument));
  }
  return line;
}

std::string describe(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) text.append("[" + fuzz::printable(argument) + "]");
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  std::vector<std::string> arguments(data.ConsumeIntegralInRange<std::size_t>(1, 8));
  for (std::string& argument : arguments) argument = data.ConsumeRandomLengthString(60);
  const std::string anyText = data.ConsumeRemainingBytesAsString();

  const std::string line = commandLineOf(arguments);
  const std::vector<std::string> split = os::splitCommandLine(line);
  FUZZ_CHECK(split == arguments, describe(arguments) + " quoted as " + fuzz::printable(line) +
                                     " splits into " + describe(split));

  const std::vector<std::string> fromText = os::splitCommandLine(anyText);
  const std::string again = commandLineOf(fromText);
  FUZZ_CHECK(os::splitCommandLine(again) == fromText,
             fuzz::printable(anyText) + " splits into " + describe(fromText) +
                 ", which does not come back from " + fuzz::printable(again));
  return 0;
}
