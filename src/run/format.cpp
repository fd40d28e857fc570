/*
 * Builds diagnostic text by appending to the caller's string, so what it already holds stays.
 * appendFilled walks a format and hands each operand to appendOperand, while appendWithBlanks
 * joins texts without a format.
 */
#include "run/format.h"

#include "util/decimal.h"

namespace run {

namespace {

void appendOperand(std::string& out, const FormatArg& operand) {
  if (const auto* text = std::get_if<std::string_view>(&operand)) {
    out.append(*text);
  } else if (const auto* signedValue = std::get_if<std::int64_t>(&operand)) {
    util::appendDecimal(out, *signedValue);
  } else {
    util::appendDecimal(out, std::get<std::uint64_t>(operand));
  }
}

}  // namespace

void detail::appendFilled(std::string& out, std::string_view format,
                          std::initializer_list<FormatArg> operands) {
  const FormatArg* next = operands.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out.push_back(format[i]);
      continue;
    }
    // The operand's own type, not the letter after '%', decides how it is printed. The extra step
    // of i skips that letter: "%d h" with 5 gives "5 h".
    appendOperand(out, *next++);
    ++i;
  }
}

void appendWithBlanks(std::string& out, std::initializer_list<std::string_view> operands) {
  bool first = true;
  for (std::string_view operand : operands) {
    if (!first) out.push_back(' ');
    out.append(operand);
    first = false;
  }
}

}  // namespace run
