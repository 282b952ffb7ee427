/*
 * Reads an id by hand, digit by digit, with no locale, no skipped blanks and no exceptions; each
 * refusal returns at once as an error.
 */
#include "api/employee_id.h"

#include <limits>

namespace api {

core::Result<std::int64_t> parse_employee_id(std::string_view text) {
  if (text.empty()) return core::AppError::msg("cannot parse integer from empty string");
  bool negative = false;
  std::size_t pos = 0;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    pos = 1;
  }
  if (pos == text.size()) return core::AppError::msg("invalid digit found in string");
  // Accumulate as a negative number so that the minimum of the range fits.
  std::int64_t value = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c < '0' || c > '9') return core::AppError::msg("invalid digit found in string");
    const int digit = c - '0';
    // Both checks run before the step, so nothing overflows. At -922337203685477580 a digit 8
    // still fits and gives the minimum; a 9 is refused.
    if (value < kMin / 10 || value * 10 < kMin + digit) {
      return core::AppError::msg(negative ? "number too small to fit in target type"
                                          : "number too large to fit in target type");
    }
    value = value * 10 - digit;
  }
  if (!negative) {
    // The minimum has no positive twin: 9223372036854775808 without a minus is refused here.
    if (value == kMin) return core::AppError::msg("number too large to fit in target type");
    value = -value;
  }
  return value;
}

}  // namespace api
