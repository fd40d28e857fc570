#include "os/command_line_split.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using os::splitCommandLine;

struct SplitCase {
  std::string_view commandLine;
  std::vector<std::string> arguments;
};

// Command lines are raw strings: every backslash and double quote in them is
// one the program receives.
const SplitCase splitCases[] = {
    {"", {}},
    {"   ", {}},
    {"\t \t", {}},
    {"a", {"a"}},
    {R"(a "b c" d)", {"a", "b c", "d"}},
    {"  a   b  ", {"a", "b"}},
    {"a\tb\t\tc", {"a", "b", "c"}},
    {"\"a\tb\"", {"a\tb"}},
    {"a\nb", {"a\nb"}},
    // Quotes switch quoting on and off in the middle of an argument.
    {R"(a"b c"d e)", {"ab cd", "e"}},
    {R"("a b"c" d")", {"a bc d"}},
    {R"("a b)", {"a b"}},
    {R"(a" b)", {"a b"}},
    // Empty quoted arguments are arguments.
    {R"("")", {""}},
    {R"(a "" b)", {"a", "", "b"}},
    {R"("" "")", {"", ""}},
    {R"(a"" b)", {"a", "b"}},
    {R"(" ")", {" "}},
    // Backslashes before a double quote: each pair gives one backslash, an
    // odd one left over makes the quote a plain character.
    {R"("a\"b")", {"a\"b"}},
    {R"(a\"b)", {"a\"b"}},
    {R"(a\\"b c")", {"a\\b c"}},
    {R"(a\\\"b)", {"a\\\"b"}},
    {R"(a\\\\"b c")", {"a\\\\b c"}},
    {R"(a\\\\\"b c)", {"a\\\\\"b", "c"}},
    {R"(\"a b\")", {"\"a", "b\""}},
    {R"("\\")", {"\\"}},
    {R"("a\")", {"a\""}},
    {R"("a\" b)", {"a\" b"}},
    // Backslashes anywhere else are plain characters.
    {R"(a\b)", {"a\\b"}},
    {R"(a\\b)", {"a\\\\b"}},
    {R"(C:\Program Files\x)", {"C:\\Program", "Files\\x"}},
    {R"("C:\Program Files\fbf2csv.exe" -source D:\in\)",
     {"C:\\Program Files\\fbf2csv.exe", "-source", "D:\\in\\"}},
    {R"(a\ b\\)", {"a\\", "b\\\\"}},
    {R"(-source "D:\in\\")", {"-source", "D:\\in\\"}},
    {R"(-source "D:\in\" -output x)", {"-source", "D:\\in\" -output x"}},
    // Inside quotes, two double quotes give one plain double quote and end
    // the quoted stretch.
    {R"("a""b"c)", {"a\"bc"}},
    {R"("a""b c")", {"a\"b", "c"}},
    {R"("a""")", {"a\""}},
    {R"("""a b""")", {"\"a", "b\""}},
    {R"("""")", {"\""}},
    {R"(a""b)", {"ab"}},
    {R"(""")", {"\""}},
    // The program's name follows the same rules.
    {R"("C:\my tools\fbf2csv.exe")", {"C:\\my tools\\fbf2csv.exe"}},
    {R"(fbf2csv" "x -h)", {"fbf2csv x", "-h"}},
    // UTF-8 passes through untouched.
    {"\xC3\xA9t\xC3\xA9 \"\xE2\x82\xAC x\"", {"\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC x"}},
};

TEST(SplitCommandLine, SplitsByTheWindowsRules) {
  for (const SplitCase& c : splitCases) {
    SCOPED_TRACE(std::string("command line: ") + std::string(c.commandLine));
    EXPECT_EQ(splitCommandLine(c.commandLine), c.arguments);
  }
}

}  // namespace
