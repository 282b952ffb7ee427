#include "config/nesting_guard.h"

#include <vector>

#include <fmt/format.h>

namespace config {

std::optional<DocumentError> nested_too_deep(std::string_view text) {
  enum class In { code, comment, basic, literal, multi_basic, multi_literal } in = In::code;
  std::size_t line = 1, line_start = 0;
  // Dots of the current key on each open level; the outermost level is the document itself.
  std::vector<std::size_t> dots{0};
  std::size_t depth = 0;  // open brackets plus every entry of `dots`
  const auto too_deep = [&](std::size_t i) {
    const auto column = static_cast<toml::source_index>(i - line_start + 1);
    const auto at = static_cast<toml::source_index>(line);
    return DocumentError{fmt::format("too deeply nested: more than {} levels", kMaxDepth),
                         toml::source_region{{at, column}, {at, column + 1}, nullptr}};
  };
  // Length of a run of `c` at `i`, at most `max`.
  const auto run = [&](std::size_t i, char c, std::size_t max) {
    std::size_t n = 0;
    while (i + n < text.size() && text[i + n] == c && n < max) ++n;
    return n;
  };
  const auto end_key = [&] {
    depth -= dots.back();
    dots.back() = 0;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      line_start = i + 1;
      if (dots.size() == 1) end_key();  // a statement of the document ends with its line
      if (in == In::comment || in == In::basic || in == In::literal) in = In::code;
      continue;
    }
    switch (in) {
      case In::code:
        if (c == '#') {
          in = In::comment;
        } else if (c == '"' || c == '\'') {
          const bool multi = run(i, c, 3) == 3;
          in = c == '"' ? (multi ? In::multi_basic : In::basic) : (multi ? In::multi_literal : In::literal);
          if (multi) i += 2;
        } else if (c == '.') {
          ++dots.back();
          if (++depth > kMaxDepth) return too_deep(i);
        } else if (c == '[' || c == '{') {
          dots.push_back(0);
          if (++depth > kMaxDepth) return too_deep(i);
        } else if ((c == ']' || c == '}') && dots.size() > 1) {
          end_key();
          dots.pop_back();
          --depth;
        } else if (c == ',') {
          end_key();
        }
        break;
      case In::comment:
        break;
      case In::basic:
      case In::multi_basic:
        if (c == '\\') {
          if (i + 1 < text.size() && text[i + 1] != '\n') ++i;  // a line-ending backslash keeps its line feed
        } else if (c == '"') {
          if (in == In::basic) {
            in = In::code;
          } else if (const std::size_t quotes = run(i, '"', 5); quotes >= 3) {
            // Up to two quotes right before the closing three belong to the text.
            i += quotes - 1;
            in = In::code;
          }
        }
        break;
      case In::literal:
        if (c == '\'') in = In::code;
        break;
      case In::multi_literal:
        if (const std::size_t quotes = run(i, '\'', 5); c == '\'' && quotes >= 3) {
          i += quotes - 1;
          in = In::code;
        }
        break;
    }
  }
  return std::nullopt;
}

}  // namespace config
