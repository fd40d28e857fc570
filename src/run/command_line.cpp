#include "run/command_line.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "run/integer_conversion.h"
#include "run/quoted_form.h"
#include "util/words.h"

namespace run {
namespace {

namespace words = util::words;

constexpr int kUsageExitStatus = 2;

RunSettings defaultSettings() {
  RunSettings settings;
  settings.sourceFolder = words::kDefaultSourceFolder;
  settings.outputFolder = "";
  settings.archiveFolder = words::kDefaultArchiveFolder;
  settings.offsetHours = -5;
  return settings;
}

// Where an option keeps its value: a text or an integer of the settings.
using TextTarget = std::string RunSettings::*;
using IntegerTarget = std::int64_t RunSettings::*;
using OptionTarget = std::variant<TextTarget, IntegerTarget>;

struct Option {
  std::string_view name;
  std::string_view help;
  OptionTarget target;
};

// In ascending byte order of the names, the order of the option list.
constexpr std::array<Option, 4> kOptions = {{
    {words::kArchiveOption, words::kArchiveHelp, &RunSettings::archiveFolder},
    {words::kOutputOption, words::kOutputHelp, &RunSettings::outputFolder},
    {words::kSourceOption, words::kSourceHelp, &RunSettings::sourceFolder},
    {words::kTimezoneOption, words::kTimezoneHelp, &RunSettings::offsetHours},
}};
static_assert(std::ranges::is_sorted(kOptions, {}, &Option::name),
              "the option list is shown in the order of this table");

const Option* findOption(std::string_view name) {
  for (const Option& option : kOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

bool isText(const Option& option) { return std::holds_alternative<TextTarget>(option.target); }

// The default as the option list shows it: always the built-in default, never
// a value typed on the command line.
std::string defaultText(const Option& option) {
  static const RunSettings kDefaults = defaultSettings();
  if (isText(option)) return kDefaults.*std::get<TextTarget>(option.target);
  return std::to_string(kDefaults.*std::get<IntegerTarget>(option.target));
}

// Text options take any value as it is; the integer option only what the
// integer conversion accepts.
util::Result<> storeValue(const Option& option, std::string_view value, RunSettings& settings) {
  if (isText(option)) {
    settings.*std::get<TextTarget>(option.target) = std::string(value);
    return {};
  }
  util::Result<std::int64_t> converted = convertInteger(value);
  if (!converted) return std::unexpected(converted.error());
  settings.*std::get<IntegerTarget>(option.target) = *converted;
  return {};
}

// The option's two lines, handed over as one piece.
std::string optionListEntry(const Option& option) {
  std::string entry = "  -";
  entry.append(option.name)
      .append(" ")
      .append(isText(option) ? words::kTextValue : words::kIntegerValue);
  entry.append("\n    \t").append(option.help);
  const std::string shownDefault = defaultText(option);
  if (!shownDefault.empty() && shownDefault != "0" && shownDefault != "false") {
    entry.append(words::kDefaultIs);
    if (isText(option)) {
      appendQuoted(entry, shownDefault);
    } else {
      entry.append(shownDefault);
    }
    entry.append(")");
  }
  entry.append("\n");
  return entry;
}

// The first two lines go to standard output and the option list to standard
// error; every piece is written at once, so the order holds on a terminal
// that shows both streams.
void showUsage(std::string_view programName, os::TextOutput& out, os::TextOutput& err) {
  std::string firstLine(words::kUsageOf);
  firstLine.append(programName).append(":\n");
  out.write(firstLine);
  std::string banner(words::kUsageBanner);
  banner.append("\n");
  out.write(banner);
  for (const Option& option : kOptions) err.write(optionListEntry(option));
}

std::unexpected<int> reportError(std::string message, std::string_view programName,
                                 os::TextOutput& out, os::TextOutput& err) {
  message.append("\n");
  err.write(message);
  showUsage(programName, out, err);
  return std::unexpected(kUsageExitStatus);
}

}  // namespace

// The option parser: one pass over the arguments whose cases (a value after
// "=" or as the next argument, "--", a lone dash, the end of the options)
// read best side by side.
// NOLINTNEXTLINE(readability-function-size)
std::expected<RunSettings, int> parseCommandLine(std::span<const std::string> arguments,
                                                 os::TextOutput& out, os::TextOutput& err) {
  const std::string_view programName = arguments.empty() ? "" : std::string_view(arguments[0]);
  const std::span<const std::string> queue = arguments.empty() ? arguments : arguments.subspan(1);
  RunSettings settings = defaultSettings();

  std::size_t front = 0;
  while (front < queue.size()) {
    const std::string_view argument = queue[front];
    // An empty argument, one without a leading dash and a dash alone end the
    // options; they and everything behind them are left alone.
    if (argument.size() < 2 || argument[0] != '-') break;
    const std::size_t dashes = argument[1] == '-' ? 2 : 1;
    if (argument.size() == dashes) {  // "--": consumed, and the options end
      ++front;
      break;
    }
    std::string_view name = argument.substr(dashes);
    if (name[0] == '-' || name[0] == '=') {
      return reportError(std::string(words::kBadFlagSyntax).append(argument), programName, out,
                         err);
    }
    ++front;

    std::optional<std::string_view> value;
    if (const std::size_t equals = name.find('='); equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }

    const Option* option = findOption(name);
    if (option == nullptr) {
      if (name == words::kHelpOption || name == words::kShortHelpOption) {
        showUsage(programName, out, err);
        return std::unexpected(kUsageExitStatus);
      }
      return reportError(std::string(words::kFlagNotDefined).append(name), programName, out, err);
    }

    if (!value) {
      // The next argument is the value, whatever it looks like.
      if (front == queue.size()) {
        return reportError(std::string(words::kFlagNeedsArgument).append(name), programName, out,
                           err);
      }
      value = queue[front];
      ++front;
    }

    if (util::Result<> stored = storeValue(*option, *value, settings); !stored) {
      std::string message(words::kInvalidValue);
      appendQuoted(message, *value);
      message.append(words::kForFlag).append(name).append(": ").append(stored.error().text);
      return reportError(std::move(message), programName, out, err);
    }
  }

  // Only the length counts: an output folder of one blank stays as it is.
  if (settings.outputFolder.empty()) settings.outputFolder = settings.sourceFolder;
  return settings;
}

}  // namespace run
