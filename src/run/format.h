#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace run {

// One operand of a diagnostic: a text, or an integer printed in decimal.
using FormatArg = std::variant<std::string_view, std::int64_t, std::uint64_t>;

// What a placeholder stands for: "%s" a text, "%d" an integer.
enum class Placeholder { text, number };

// Whether the format's placeholders are, in turn, exactly the operands' kinds:
// none left without an operand, no operand left without a placeholder, and
// no '%' that begins anything but "%s" or "%d".
constexpr bool placeholdersFit(std::string_view format, std::span<const Placeholder> operands) {
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (i + 1 == format.size() || next == operands.size()) return false;
    const char kind = format[++i];
    if (kind != (operands[next++] == Placeholder::text ? 's' : 'd')) return false;
  }
  return next == operands.size();
}

template <typename Operand>
constexpr Placeholder kPlaceholderOf =
    std::integral<std::remove_cvref_t<Operand>> ? Placeholder::number : Placeholder::text;

// A format text whose placeholders fit its operands, checked when the program
// is compiled: a format that does not fit is a compile error at the call.
template <typename... Operands>
class Format {
  struct PlaceholdersDoNotFitOperands {};  // thrown when compiled: the compile error

 public:
  template <typename Text>
  requires std::convertible_to<const Text&, std::string_view>
  consteval Format(const Text& text) : text_(text) {  // implicit: a call passes the text
    constexpr std::array<Placeholder, sizeof...(Operands)> kKinds{kPlaceholderOf<Operands>...};
    if (!placeholdersFit(text_, kKinds)) throw PlaceholdersDoNotFitOperands{};
  }

  [[nodiscard]] std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

// The parameter type of a format for the operands that follow it (they alone
// decide the operands' types).
template <typename... Operands>
using FormatFor = Format<std::type_identity_t<Operands>...>;

template <typename Operand>
FormatArg formatArgOf(const Operand& operand) {
  if constexpr (std::signed_integral<Operand>) {
    return std::int64_t{operand};
  } else if constexpr (std::unsigned_integral<Operand>) {
    return std::uint64_t{operand};
  } else {
    return std::string_view{operand};
  }
}

namespace detail {
// Appends the format with each placeholder replaced by its operand in turn;
// only for the diagnostics, whose Format has checked that the operands fit.
void appendFilled(std::string& out, std::string_view format,
                  std::initializer_list<FormatArg> operands);
}  // namespace detail

// Appends the operands with one blank between each two.
void appendWithBlanks(std::string& out, std::initializer_list<std::string_view> operands);

}  // namespace run
