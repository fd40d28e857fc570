// The command line with the quoted form of texts and the integer conversion
// of the -timezone value, over arbitrary argument lists and texts.
//
// Properties:
// - the quoted form of any bytes is valid UTF-8 between double quotes, holds
//   no control byte, and reads back (by the unquoting below) to the very same
//   bytes;
// - the integer conversion agrees with an independent reading (sign, base
//   prefix, digits, the first fault deciding between "invalid syntax" and
//   "value out of range"), error text included;
// - a command line either gives settings and writes nothing, or gives exit
//   status 2 with the usage screen: its two lines on standard output and the
//   option list closing standard error, behind at most one message of a known
//   kind; an invalid -timezone value is named in its quoted form, and the
//   message carries the conversion's own error;
// - "-timezone=X" and "--timezone X" are accepted exactly when X converts,
//   and give its value.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "run/command_line.h"
#include "run/integer_conversion.h"
#include "run/quoted_form.h"

namespace {

std::string quotedForm(std::string_view text) {
  std::string out;
  run::appendQuoted(out, text);
  return out;
}

class CapturedText final : public os::TextOutput {
 public:
  void write(std::string_view text) override { captured.append(text); }
  std::string captured;
};

constexpr std::string_view banner =
    "A utility that converts Flexible Billing Format DAT files into a CSV format that Morvo can "
    "use to import meter reads.\n";

constexpr std::string_view optionList =
    "  -archive string\n"
    "    \tThe directory that Flexible Billing Format (FBF) DAT files will be moved to once they "
    "have been processed. (default \"F:\\\\Users\\\\TARVIK\\\\AMR\\\\PPSource\")\n"
    "  -output string\n"
    "    \tThe directory that the output CSV files will be placed into. (defaults to source "
    "directory)\n"
    "  -source string\n"
    "    \tThe directory that will be searched for Flexible Billing Format (FBF) DAT files to be "
    "processed. (default \"F:\\\\Users\\\\TARVIK\\\\AMR\")\n"
    "  -timezone int\n"
    "    \tSpecifies the timezone as the hours of offset from UTC. (default -5)\n";

std::optional<unsigned> hexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return std::nullopt;  // the quoted form writes lower-case hex digits only
}

// Reads a quoted form back into the bytes it stands for.
std::optional<std::string> unquote(std::string_view quoted) {
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return std::nullopt;
  quoted = quoted.substr(1, quoted.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < quoted.size();) {
    const char c = quoted[i++];
    if (c == '"') return std::nullopt;  // a bare quote inside
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (i == quoted.size()) return std::nullopt;
    const char kind = quoted[i++];
    std::size_t digits = 0;
    switch (kind) {
      case '"':
      case '\\':
        out.push_back(kind);
        continue;
      case 'a':
        out.push_back('\a');
        continue;
      case 'b':
        out.push_back('\b');
        continue;
      case 'f':
        out.push_back('\f');
        continue;
      case 'n':
        out.push_back('\n');
        continue;
      case 'r':
        out.push_back('\r');
        continue;
      case 't':
        out.push_back('\t');
        continue;
      case 'v':
        out.push_back('\v');
        continue;
      case 'x':
        digits = 2;
        break;
      case 'u':
        digits = 4;
        break;
      case 'U':
        digits = 8;
        break;
      default:
        return std::nullopt;
    }
    if (quoted.size() - i < digits) return std::nullopt;
    char32_t value = 0;
    for (std::size_t d = 0; d < digits; ++d) {
      const std::optional<unsigned> digit = hexValue(quoted[i++]);
      if (!digit) return std::nullopt;
      value = value * 16 + *digit;
    }
    if (kind == 'x') {
      out.push_back(static_cast<char>(value));
    } else {
      fuzz::appendUtf8(out, value);
    }
  }
  return out;
}

void checkQuotedForm(std::string_view text) {
  const std::string quoted = quotedForm(text);
  FUZZ_CHECK(fuzz::isValidUtf8(quoted),
             "a quoted form that is not UTF-8: " + fuzz::printable(quoted));
  for (char c : quoted) {
    const auto byte = static_cast<unsigned char>(c);
    FUZZ_CHECK(byte >= 0x20 && byte != 0x7F, "a control byte in " + fuzz::printable(quoted));
  }
  const std::optional<std::string> back = unquote(quoted);
  FUZZ_CHECK(back && *back == text, fuzz::printable(text) + " quoted as " +
                                        fuzz::printable(quoted) + " reads back as " +
                                        (back ? fuzz::printable(*back) : std::string("nothing")));
}

// The conversion's answer, read independently: a value or the reason.
struct Conversion {
  std::optional<std::int64_t> value;
  std::string_view reason;
};

Conversion convertIndependently(std::string_view text) {
  constexpr std::string_view syntax = "invalid syntax";
  constexpr std::string_view range = "value out of range";
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  unsigned base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.starts_with('0')) {
    base = 8;
  }
  if (text.empty()) return {std::nullopt, syntax};
  unsigned __int128 magnitude = 0;
  constexpr unsigned __int128 largestMagnitude = std::numeric_limits<std::uint64_t>::max();
  for (char c : text) {
    unsigned digit = 99;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'z') digit = static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'Z') digit = static_cast<unsigned>(c - 'A' + 10);
    if (digit >= base) return {std::nullopt, syntax};
    magnitude = magnitude * base + digit;
    if (magnitude > largestMagnitude) return {std::nullopt, range};
  }
  const __int128 signedValue =
      negative ? -static_cast<__int128>(magnitude) : static_cast<__int128>(magnitude);
  if (signedValue < std::numeric_limits<std::int64_t>::min() ||
      signedValue > std::numeric_limits<std::int64_t>::max()) {
    return {std::nullopt, range};
  }
  return {static_cast<std::int64_t>(signedValue), {}};
}

void checkConversion(std::string_view text) {
  const util::Result<std::int64_t> converted = run::convertInteger(text);
  const Conversion expected = convertIndependently(text);
  if (expected.value) {
    FUZZ_CHECK(converted && *converted == *expected.value,
               fuzz::printable(text) + " converted to " +
                   (converted ? std::to_string(*converted) : converted.error().text) + ", not " +
                   std::to_string(*expected.value));
    return;
  }
  const std::string expectedText =
      "int64: parsing " + quotedForm(text) + ": " + std::string(expected.reason);
  FUZZ_CHECK(!converted && converted.error().text == expectedText,
             fuzz::printable(text) + " gave " +
                 (converted ? std::to_string(*converted) : converted.error().text));
}

// The length of the quoted form at the front of the text: up to the first
// double quote that no backslash escapes; 0 when there is none.
std::size_t endOfQuotedForm(std::string_view text) {
  if (!text.starts_with('"')) return 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return 0;
}

// The message in front of the option list names one of the known faults.
void checkMessage(std::string_view message) {
  FUZZ_CHECK(message.ends_with('\n'), "a message without its line feed");
  constexpr std::array<std::string_view, 3> plainKinds = {
      "bad flag syntax: ", "flag provided but not defined: -", "flag needs an argument: -"};
  for (std::string_view kind : plainKinds) {
    if (message.starts_with(kind)) return;
  }
  constexpr std::string_view invalidValue = "invalid value ";
  FUZZ_CHECK(message.starts_with(invalidValue), "an unknown message: " + fuzz::printable(message));
  // invalid value "X" for flag -timezone: int64: parsing "X": reason
  const std::string_view rest = message.substr(invalidValue.size());
  const std::size_t quotedEnd = endOfQuotedForm(rest);
  FUZZ_CHECK(quotedEnd != 0, "the value is not in its quoted form");
  const std::optional<std::string> value = unquote(rest.substr(0, quotedEnd));
  FUZZ_CHECK(value.has_value(), "the value is not in its quoted form");
  constexpr std::string_view middle = " for flag -timezone: ";
  FUZZ_CHECK(rest.substr(quotedEnd).starts_with(middle), "an invalid value of another flag");
  const std::size_t middleAt = quotedEnd;
  const util::Result<std::int64_t> converted = run::convertInteger(*value);
  FUZZ_CHECK(!converted, "a value refused that converts");
  std::string_view cause = rest.substr(middleAt + middle.size());
  cause.remove_suffix(1);
  FUZZ_CHECK(cause == converted.error().text, "the message does not carry the conversion's error");
}

void checkCommandLine(const std::vector<std::string>& arguments) {
  CapturedText out;
  CapturedText err;
  const auto settings = run::parseCommandLine(arguments, out, err);
  if (settings) {
    FUZZ_CHECK(out.captured.empty() && err.captured.empty(), "settings, and output as well");
    FUZZ_CHECK(!settings->outputFolder.empty() || settings->sourceFolder.empty(),
               "an empty output folder with a source folder");
    return;
  }
  FUZZ_CHECK(settings.error() == 2, "exit status " + std::to_string(settings.error()));
  const std::string usage = "Usage of " + arguments[0] + ":\n" + std::string(banner) + "\n";
  FUZZ_CHECK(out.captured == usage, "standard output " + fuzz::printable(out.captured));
  FUZZ_CHECK(err.captured.ends_with(optionList), "no option list at the end of standard error");
  const std::string_view message =
      std::string_view(err.captured).substr(0, err.captured.size() - optionList.size());
  if (!message.empty()) checkMessage(message);
}

void checkTimezoneOption(const std::string& value) {
  const util::Result<std::int64_t> converted = run::convertInteger(value);
  const std::vector<std::vector<std::string>> spellings = {{"fbf2csv", "-timezone=" + value},
                                                           {"fbf2csv", "--timezone", value}};
  for (const auto& arguments : spellings) {
    CapturedText out;
    CapturedText err;
    const auto settings = run::parseCommandLine(arguments, out, err);
    FUZZ_CHECK(settings.has_value() == converted.has_value(),
               "-timezone " + fuzz::printable(value) + " judged unlike its conversion");
    if (settings) FUZZ_CHECK(settings->offsetHours == *converted, "another offset");
  }
}

// Beginnings that lead the parser into each of its paths.
constexpr std::array<std::string_view, 12> argumentStarts = {
    "",          "-",           "--", "-source", "--output=", "-archive",
    "-timezone", "--timezone=", "-h", "-help",   "-x",        "---"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  std::vector<std::string> arguments{data.ConsumeRandomLengthString(40)};
  const int count = data.ConsumeIntegralInRange(0, 8);
  for (int i = 0; i < count; ++i) {
    std::string argument(
        argumentStarts[data.ConsumeIntegralInRange<std::size_t>(0, argumentStarts.size() - 1)]);
    argument.append(data.ConsumeRandomLengthString(40));
    arguments.push_back(std::move(argument));
  }
  const std::string text = data.ConsumeRemainingBytesAsString();

  checkQuotedForm(text);
  checkConversion(text);
  checkTimezoneOption(text);
  for (const std::string& argument : arguments) checkQuotedForm(argument);
  checkCommandLine(arguments);
  return 0;
}
