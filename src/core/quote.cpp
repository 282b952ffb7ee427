/*
 * Builds the quoted text in one pass over the bytes: escapes shared by the styles come first, then
 * each style's own form for the remaining control characters.
 */
#include "core/quote.h"

#include <fmt/format.h>

namespace core {

std::string quote(std::string_view text, QuoteStyle style) {
  const bool basic = style != QuoteStyle::message;
  const bool raw_del = style == QuoteStyle::json;
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const char ch : text) {
    // Unsigned, so bytes from 0x80 up pass the test below and UTF-8 sequences stay whole.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (c >= 0x20 && (c != 0x7F || raw_del)) {
      out.push_back(ch);
    } else if (basic && c == '\b') {
      out += "\\b";
    } else if (basic && c == '\f') {
      out += "\\f";
    } else if (basic) {
      out += raw_del ? fmt::format("\\u{:04x}", c) : fmt::format("\\u{:04X}", c);
    } else if (c == 0) {
      out += "\\0";
    } else {
      out += fmt::format("\\u{{{:x}}}", c);
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace core
