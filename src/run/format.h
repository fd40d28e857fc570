#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace run {

// One operand of a diagnostic: a text, or an integer printed in decimal.
using FormatArg = std::variant<std::string_view, std::int64_t, std::uint64_t>;

// Appends the operand in its plain form.
void appendOperand(std::string& out, const FormatArg& operand);

// Appends the format with "%s" and "%d" replaced by the operands in turn; any
// other character, and a placeholder left without an operand, stands as it is.
void appendFormatted(std::string& out, std::string_view format,
                     std::initializer_list<FormatArg> operands);

// Appends the operands with one blank between each two.
void appendWithBlanks(std::string& out, std::initializer_list<std::string_view> operands);

}  // namespace run
