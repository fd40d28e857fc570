#include "run/integer_conversion.h"

#include <limits>
#include <optional>
#include <string>

#include "run/quoted_form.h"
#include "util/words.h"

namespace run {
namespace {

util::Error conversionError(std::string_view text, std::string_view reason) {
  std::string message(util::words::kIntegerParsing);
  appendQuoted(message, text);
  message.append(": ").append(reason);
  return util::Error{std::move(message)};
}

std::optional<unsigned> digitValue(char c, unsigned base) {
  unsigned value = 0;
  if (c >= '0' && c <= '9') {
    value = static_cast<unsigned>(c - '0');
  } else if (c >= 'a' && c <= 'f') {
    value = static_cast<unsigned>(c - 'a') + 10;
  } else if (c >= 'A' && c <= 'F') {
    value = static_cast<unsigned>(c - 'A') + 10;
  } else {
    return std::nullopt;
  }
  if (value >= base) return std::nullopt;
  return value;
}

}  // namespace

// The option parser's reading of a whole number (sign, base prefix, digits,
// range), in the order its failures must be told apart.
// NOLINTNEXTLINE(readability-function-size)
util::Result<std::int64_t> convertInteger(std::string_view text) {
  using util::words::kInvalidSyntax;
  using util::words::kOutOfRange;

  std::string_view rest = text;
  bool negative = false;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }

  unsigned base = 10;
  if (rest.size() >= 3 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    base = 16;
    rest.remove_prefix(2);
  } else if (!rest.empty() && rest[0] == '0') {
    // The leading zero is a digit of base 8 itself, so "0" alone is zero.
    base = 8;
  }
  if (rest.empty()) return std::unexpected(conversionError(text, kInvalidSyntax));

  std::uint64_t magnitude = 0;
  constexpr std::uint64_t kMaxMagnitude = std::numeric_limits<std::uint64_t>::max();
  for (char c : rest) {
    const std::optional<unsigned> digit = digitValue(c, base);
    if (!digit) return std::unexpected(conversionError(text, kInvalidSyntax));
    if (magnitude > (kMaxMagnitude - *digit) / base) {
      return std::unexpected(conversionError(text, kOutOfRange));
    }
    magnitude = magnitude * base + *digit;
  }

  constexpr std::uint64_t kLargestPositive = std::numeric_limits<std::int64_t>::max();
  if (negative) {
    if (magnitude > kLargestPositive + 1) {
      return std::unexpected(conversionError(text, kOutOfRange));
    }
    // -(2^63) has no positive counterpart, so negate in unsigned arithmetic.
    return static_cast<std::int64_t>(~magnitude + 1);
  }
  if (magnitude > kLargestPositive) return std::unexpected(conversionError(text, kOutOfRange));
  return static_cast<std::int64_t>(magnitude);
}

}  // namespace run
