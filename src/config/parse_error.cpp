/*
 * Builds readable text for problems in a configuration document. One part takes an error's message
 * and region, looks up the source line and draws it with carets under the spot. The other words a
 * parsed value as its kind, adding the content unless it is an array or table, and spells floats
 * without an exponent. No state is kept between calls, and lines and columns count from 1.
 */
#include "config/parse_error.h"

#include <cmath>
#include <cstdint>
#include <sstream>

#include <fmt/format.h>

#include "core/quote.h"

namespace config {

std::string_view line_of(std::string_view text, std::size_t line) {
  std::size_t start = 0;
  for (std::size_t i = 1; i < line; ++i) {
    const std::size_t nl = text.find('\n', start);
    // The text has fewer lines than asked for; the caller then shows an empty source line.
    if (nl == std::string_view::npos) return {};
    start = nl + 1;
  }
  std::size_t end = text.find('\n', start);
  if (end == std::string_view::npos) end = text.size();
  std::string_view l = text.substr(start, end - start);
  // Files with CRLF line ends would otherwise carry a carriage return into the message.
  if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
  return l;
}

std::string positioned(std::string_view text, const DocumentError& error) {
  const toml::source_region& where = error.where;
  // A position of 0 is raised to 1, which also keeps `column - 1` below from wrapping around.
  const std::size_t line = where.begin.line == 0 ? 1 : where.begin.line;
  const std::size_t column = where.begin.column == 0 ? 1 : where.begin.column;
  std::size_t width = 1;
  // Columns 5 to 8 on one line give three carets; an empty region or one spanning lines gets a
  // single caret.
  if (where.end.line == where.begin.line && where.end.column > where.begin.column) {
    width = where.end.column - where.begin.column;
  }
  const std::string number = std::to_string(line);
  const std::string gutter(number.size(), ' ');
  return fmt::format("TOML parse error at line {}, column {}\n{} |\n{} | {}\n{} | {}{}\n{}", line, column, gutter,
                     number, line_of(text, line), gutter, std::string(column - 1, ' '), std::string(width, '^'),
                     error.message);
}

std::string float_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // The shortest text that reads back, e.g. "-1.25", "10" or "1e-07".
  std::string text = fmt::format("{}", v);
  const bool negative = text[0] == '-';
  if (negative) text.erase(0, 1);
  const std::size_t e = text.find('e');
  // stoi reads the sign and leading zeros, so "-07" becomes -7.
  const int exponent = e == std::string::npos ? 0 : std::stoi(text.substr(e + 1));
  const std::string mantissa = text.substr(0, e);
  const std::size_t dot = mantissa.find('.');
  std::string digits = mantissa;
  std::erase(digits, '.');
  // The decimal point goes after `point` digits.
  long point = static_cast<long>(dot == std::string::npos ? mantissa.size() : dot) + exponent;
  // Each leading zero dropped moves the point one place left: "0.05" has digits "005" and point 1,
  // and ends as "5" and -1. One digit is kept so that zero still prints.
  while (digits.size() > 1 && digits[0] == '0') {
    digits.erase(0, 1);
    --point;
  }
  std::string out = negative ? "-" : "";
  // With "1e-07" the point is 1 - 7 = -6, which gives six zeros after "0." and then the 1.
  if (point <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    // With "1e+20" the point is 21, so 20 zeros follow the single digit; ".0" keeps whole numbers
    // recognisable as floats.
    out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::string describe(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string:
      // In double quotes, with `\\`, `\"`, `\n`, `\r`, `\t`, `\0` and `\u{..}` for the other control
      // characters.
      return "string " + core::quote(*node.value<std::string>(), core::QuoteStyle::message);
    case toml::node_type::integer:
      return fmt::format("integer `{}`", *node.value<std::int64_t>());
    case toml::node_type::floating_point:
      return fmt::format("floating point `{}`", float_text(*node.value<double>()));
    case toml::node_type::boolean:
      return fmt::format("boolean `{}`", *node.value<bool>());
    case toml::node_type::array:
      return "sequence";
    case toml::node_type::table:
      return "map";
    // Dates, times and date-times are separate node types that share one wording, so each is tried
    // until one yields a value.
    default: {
      std::ostringstream out;
      if (auto dt = node.value<toml::date_time>()) {
        out << *dt;
      } else if (auto d = node.value<toml::date>()) {
        out << *d;
      } else if (auto t = node.value<toml::time>()) {
        out << *t;
      }
      return fmt::format("datetime `{}`", out.str());
    }
  }
}

}  // namespace config
