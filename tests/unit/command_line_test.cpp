/*
 * Runs the command line parser on argument lists and compares the settings or exit status it
 * returns, and the exact pieces it writes to two output streams, with texts spelled out here.
 * Accepted arguments must leave both streams empty, while a help request or an error must give
 * status 2 and the usage screen. The fixture supplies the program name and captures the two
 * streams separately, which shows what went where but not the order between them. A second
 * recorder at the end puts both streams into one list to check that order.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "fake_streams.h"

namespace {

// The expected defaults are written out again rather than taken from the parser, so a changed
// default there fails these tests. As raw strings they hold single backslashes.
constexpr std::string_view kSourceDefault = R"(F:\Users\TARVIK\AMR)";
constexpr std::string_view kArchiveDefault = R"(F:\Users\TARVIK\AMR\PPSource)";
constexpr std::int64_t kOffsetDefault = -5;

// Adjacent literals join without a separator, so each part has to end in its own space. The line
// feed at the end belongs to the text, and the usage screen adds a second one, which leaves a
// blank line.
constexpr std::string_view kBanner =
    "A utility that converts Flexible Billing Format DAT files into a CSV format that Morvo can "
    "use to import meter reads.\n";
constexpr std::string_view kSourceHelp =
    "The directory that will be searched for Flexible Billing Format (FBF) DAT files to be "
    "processed.";
constexpr std::string_view kOutputHelp =
    "The directory that the output CSV files will be placed into. (defaults to source directory)";
constexpr std::string_view kArchiveHelp =
    "The directory that Flexible Billing Format (FBF) DAT files will be moved to once they have "
    "been processed.";
constexpr std::string_view kTimezoneHelp =
    "Specifies the timezone as the hours of offset from UTC.";

// The usage screen as the user sees it, piece by piece.
const std::vector<std::string> kUsageOut = {
    "Usage of fbf2csv:\n",
    std::string(kBanner) + "\n",
};
// These pieces are expected on the error stream, even for a plain help request. Text defaults
// appear in double quotes with each backslash doubled, the number appears bare, and -output shows
// no default because it falls back to the source folder.
const std::vector<std::string> kOptionList = {
    "  -archive string\n    \t" + std::string(kArchiveHelp) +
        R"( (default "F:\\Users\\TARVIK\\AMR\\PPSource"))" + "\n",
    "  -output string\n    \t" + std::string(kOutputHelp) + "\n",
    "  -source string\n    \t" + std::string(kSourceHelp) +
        R"( (default "F:\\Users\\TARVIK\\AMR"))" + "\n",
    "  -timezone int\n    \t" + std::string(kTimezoneHelp) + " (default -5)\n",
};

// The captured pieces are a deque, which has no comparison with a vector, so they are copied
// before being compared.
std::vector<std::string> asVector(const std::deque<std::string>& pieces) {
  return {pieces.begin(), pieces.end()};
}

// Each test gets a fresh fixture, but the cases looped over inside one test share its streams, so
// those loops have to empty them before every parse.
class CommandLine : public testing::Test {
 protected:
  // Parses the arguments behind the program name "fbf2csv".
  std::expected<run::RunSettings, int> parse(std::vector<std::string> arguments) {
    // The parser takes the first element as the program's name, so without this the first real
    // argument would be swallowed as the name.
    arguments.insert(arguments.begin(), "fbf2csv");
    return run::parseCommandLine(arguments, out, err);
  }

  // Pass the pieces expected on the error stream before the option list, or none for a help
  // request. Whole pieces are compared, so the same text written in a different number of calls
  // fails.
  void expectUsageScreenAfter(std::vector<std::string> errorPieces) {
    EXPECT_EQ(asVector(out.pieces), kUsageOut);
    errorPieces.insert(errorPieces.end(), kOptionList.begin(), kOptionList.end());
    EXPECT_EQ(asVector(err.pieces), errorPieces);
  }

  fakes::CapturedOutput out;
  fakes::CapturedOutput err;
};

// Guards the expected texts themselves against a slip in typing, such as a space lost where two
// literals join. Sizes count bytes, with the banner's line feed included.
TEST(CommandLineTexts, HaveTheirDocumentedLengths) {
  EXPECT_EQ(kSourceHelp.size(), 96u);
  EXPECT_EQ(kOutputHelp.size(), 91u);
  EXPECT_EQ(kArchiveHelp.size(), 106u);
  EXPECT_EQ(kTimezoneHelp.size(), 55u);
  EXPECT_EQ(kBanner.size(), 118u);
  EXPECT_EQ(kSourceDefault.size(), 19u);
  EXPECT_EQ(kArchiveDefault.size(), 28u);
}

TEST_F(CommandLine, NoArgumentsGiveTheDefaultsWithOutputFallingBackToSource) {
  auto settings = parse({});
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(settings->sourceFolder, kSourceDefault);
  EXPECT_EQ(settings->outputFolder, kSourceDefault);
  EXPECT_EQ(settings->archiveFolder, kArchiveDefault);
  EXPECT_EQ(settings->offsetHours, kOffsetDefault);
  EXPECT_TRUE(out.pieces.empty());
  EXPECT_TRUE(err.pieces.empty());
}

// Unlike the test above, which still passes a program name, this list has no element at all, so
// the parser must not rely on a first one.
TEST_F(CommandLine, AnEmptyArgumentListGivesTheDefaults) {
  auto settings = run::parseCommandLine({}, out, err);
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(settings->sourceFolder, kSourceDefault);
  EXPECT_EQ(settings->outputFolder, kSourceDefault);
  EXPECT_TRUE(out.pieces.empty());
  EXPECT_TRUE(err.pieces.empty());
}

TEST_F(CommandLine, AcceptedArgumentsSetTheSettings) {
  const std::string source(kSourceDefault);
  const std::string archive(kArchiveDefault);
  struct Case {
    std::vector<std::string> arguments;
    std::string source;
    std::string output;
    std::string archive;
    std::int64_t offsetHours;
  };
  // Only an empty output folder falls back to the source, and to its final value: "-output="
  // before "-source X" gives X, while a single space is kept. An option takes the next argument as
  // its value even if that looks like an option, and the last of several repeats wins. Numbers
  // follow their prefix, so 010 is octal 8 and 0x1F is 31.
  const Case cases[] = {
      {{"-source", "X"}, "X", "X", archive, -5},
      {{"-output=", "-source", "X"}, "X", "X", archive, -5},
      {{"-output", "", "-source", "X"}, "X", "X", archive, -5},
      {{"-output", " "}, source, " ", archive, -5},
      {{"-output", "O", "-source", "S"}, "S", "O", archive, -5},
      {{"-source", " a b "}, " a b ", " a b ", archive, -5},
      {{"-source", ""}, "", "", archive, -5},
      {{"-archive="}, source, source, "", -5},
      {{"-archive", "A"}, source, source, "A", -5},
      {{"-timezone", "-5"}, source, source, archive, -5},
      {{"-timezone", "+3"}, source, source, archive, 3},
      {{"-timezone", "010"}, source, source, archive, 8},
      {{"-timezone=0x1F"}, source, source, archive, 31},
      {{"-timezone", "-0x10"}, source, source, archive, -16},
      {{"-timezone", "-9223372036854775808"},
       source,
       source,
       archive,
       std::numeric_limits<std::int64_t>::min()},
      {{"--source=X"}, "X", "X", archive, -5},
      {{"--source", "X"}, "X", "X", archive, -5},
      {{"-source=A=B"}, "A=B", "A=B", archive, -5},
      {{"-source", "-timezone"}, "-timezone", "-timezone", archive, -5},
      {{"-source", "-timezone", "-timezone", "7"}, "-timezone", "-timezone", archive, 7},
      {{"-source", "--"}, "--", "--", archive, -5},
      {{"-source", "A", "-source", "B"}, "B", "B", archive, -5},
      {{"-timezone=1", "--timezone", "2"}, source, source, archive, 2},
      // Parsing stops at the first argument that is no option; the rest is
      // ignored without a word.
      {{"X", "-timezone", "3"}, source, source, archive, -5},
      {{"-", "-timezone", "3"}, source, source, archive, -5},
      {{"", "-timezone", "3"}, source, source, archive, -5},
      {{"--", "-timezone", "3"}, source, source, archive, -5},
      {{"--", "-bogus"}, source, source, archive, -5},
      {{"-timezone", "3", "X", "-bogus"}, source, source, archive, 3},
  };
  for (const Case& c : cases) {
    std::string joined;
    // The brackets keep empty and blank arguments visible in a failure message.
    for (const std::string& argument : c.arguments) joined += "[" + argument + "]";
    SCOPED_TRACE(joined);
    out.pieces.clear();
    err.pieces.clear();
    auto settings = parse(c.arguments);
    // The streamed text is evaluated only when the assertion fails, which matters because error()
    // must not be called on a result that holds settings.
    ASSERT_TRUE(settings.has_value()) << "exit status " << settings.error();
    EXPECT_EQ(settings->sourceFolder, c.source);
    EXPECT_EQ(settings->outputFolder, c.output);
    EXPECT_EQ(settings->archiveFolder, c.archive);
    EXPECT_EQ(settings->offsetHours, c.offsetHours);
    EXPECT_TRUE(out.pieces.empty());
    EXPECT_TRUE(err.pieces.empty());
  }
}

TEST_F(CommandLine, AHelpRequestShowsTheUsageScreenAlone) {
  // Help takes effect as soon as it is reached: "-h" hides the unknown option behind it, and
  // options accepted before it do not prevent it. A value attached to it, as in "-help=1", makes
  // no difference.
  const std::vector<std::string> requests[] = {
      {"-h"}, {"-help"}, {"--help"}, {"--h"}, {"-help=1"}, {"-h", "-bogus"}, {"-source", "A", "-h"},
  };
  for (const std::vector<std::string>& arguments : requests) {
    SCOPED_TRACE(arguments.front());
    out = {};
    err = {};
    auto settings = parse(arguments);
    ASSERT_FALSE(settings.has_value());
    EXPECT_EQ(settings.error(), 2);
    expectUsageScreenAfter({});
  }
}

TEST_F(CommandLine, AnErrorWritesItsMessageThenTheUsageScreen) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // Parsing ends at the first error, so "-bogus" is reported and the bad timezone after it is not.
  // Option names are case-sensitive and are reported with one dash and without their value, so
  // "--foo=1" becomes -foo. The value 08 fails because its leading zero makes it octal, and
  // 9223372036854775808 is one above the largest 64-bit signed number. Rejected values are quoted
  // with escapes, so a tab shows as \t.
  const Case cases[] = {
      {{"---x"}, "bad flag syntax: ---x"},
      {{"---"}, "bad flag syntax: ---"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"-="}, "bad flag syntax: -="},
      {{"-H"}, "flag provided but not defined: -H"},
      {{"-Help"}, "flag provided but not defined: -Help"},
      {{"-Source", "X"}, "flag provided but not defined: -Source"},
      {{"--foo=1"}, "flag provided but not defined: -foo"},
      {{"-bogus", "-timezone", "x"}, "flag provided but not defined: -bogus"},
      // The option list below still shows the default source folder, not A.
      {{"-source", "A", "-bogus"}, "flag provided but not defined: -bogus"},
      {{"-timezone"}, "flag needs an argument: -timezone"},
      {{"--source"}, "flag needs an argument: -source"},
      {{"-source", "A", "-output"}, "flag needs an argument: -output"},
      {{"-timezone", "08"},
       R"(invalid value "08" for flag -timezone: int64: parsing "08": invalid syntax)"},
      {{"-timezone", "0x"},
       R"(invalid value "0x" for flag -timezone: int64: parsing "0x": invalid syntax)"},
      {{"-timezone", "1.5"},
       R"(invalid value "1.5" for flag -timezone: int64: parsing "1.5": invalid syntax)"},
      {{"-timezone", " 1"},
       R"(invalid value " 1" for flag -timezone: int64: parsing " 1": invalid syntax)"},
      {{"-timezone="}, R"(invalid value "" for flag -timezone: int64: parsing "": invalid syntax)"},
      {{"-timezone", ""},
       R"(invalid value "" for flag -timezone: int64: parsing "": invalid syntax)"},
      {{"--timezone=9223372036854775808"},
       R"(invalid value "9223372036854775808" for flag -timezone: )"
       R"(int64: parsing "9223372036854775808": value out of range)"},
      {{"-timezone", "-source"},
       R"(invalid value "-source" for flag -timezone: int64: parsing "-source": invalid syntax)"},
      {{"-timezone", "\"1\"\t"},
       R"(invalid value "\"1\"\t" for flag -timezone: int64: parsing "\"1\"\t": invalid syntax)"},
      {{"-timezone", "1.5", "-bogus"},
       R"(invalid value "1.5" for flag -timezone: int64: parsing "1.5": invalid syntax)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    out = {};
    err = {};
    auto settings = parse(c.arguments);
    ASSERT_FALSE(settings.has_value());
    EXPECT_EQ(settings.error(), 2);
    // The message and its line feed are expected as a single piece.
    expectUsageScreenAfter({c.message + "\n"});
  }
}

TEST_F(CommandLine, TheUsageScreenNamesTheProgramAsInvoked) {
  // Calls the parser directly, since the fixture's helper would put its own program name in front.
  // The name is expected whole, folder and extension included, and without the doubled backslashes
  // of the option list.
  const std::vector<std::string> arguments = {R"(C:\Program Files\fbf2csv.exe)", "-h"};
  ASSERT_FALSE(run::parseCommandLine(arguments, out, err).has_value());
  // Stops the test before front() is called on an empty list.
  ASSERT_FALSE(out.pieces.empty());
  EXPECT_EQ(out.pieces.front(), "Usage of C:\\Program Files\\fbf2csv.exe:\n");
}

// Both streams into one record, to see the order of the pieces between them.
class SharedTerminal {
 public:
  class Stream final : public os::TextOutput {
   public:
    Stream(SharedTerminal& terminal, std::string tag) : terminal_(terminal), tag_(std::move(tag)) {}
    void write(std::string_view text) override {
      terminal_.pieces.push_back(tag_ + ": " + std::string(text));
    }

   private:
    // Refers to the terminal that created the stream, so a copied terminal would still record into
    // the original one. Use a terminal where it was built.
    SharedTerminal& terminal_;
    std::string tag_;
  };

  // Both streams are built before the list of pieces declared below them, so their constructor may
  // only store the reference and must not write.
  Stream out{*this, "out"};
  Stream err{*this, "err"};
  std::vector<std::string> pieces;
};

TEST(CommandLineOrder, TheErrorLineComesFirstThenOutputThenTheOptionList) {
  SharedTerminal terminal;
  const std::vector<std::string> arguments = {"fbf2csv", "-timezone"};
  ASSERT_FALSE(run::parseCommandLine(arguments, terminal.out, terminal.err).has_value());

  // The expected order changes stream twice: error line, then heading and banner on the output
  // stream, then the option list on the error stream. The tags would expose a piece sent to the
  // wrong stream as well as one out of order.
  std::vector<std::string> expected = {"err: flag needs an argument: -timezone\n"};
  for (const std::string& piece : kUsageOut) expected.push_back("out: " + piece);
  for (const std::string& piece : kOptionList) expected.push_back("err: " + piece);
  EXPECT_EQ(terminal.pieces, expected);
}

}  // namespace
