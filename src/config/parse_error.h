#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <toml++/toml.h>

namespace config {

// Something wrong with a configuration document: the message and where in the document it is.
struct DocumentError {
  std::string message;
  toml::source_region where;
};

// The error as the user sees it: "TOML parse error at line {}, column {}", the offending line with
// the region marked under it, and the message. An unknown position counts as line 1, column 1.
std::string positioned(std::string_view text, const DocumentError& error);

// The line of `text` with the 1-based number `line`, without its line end; empty past the end.
std::string_view line_of(std::string_view text, std::size_t line);

// A found value as the messages name it: "integer `3`", "string \"a\\tb\"", "sequence", …
std::string describe(const toml::node& node);

// A found floating-point number in plain decimal, the shortest form that reads back, always with a
// decimal point ("10.0", "0.0000001"); "inf", "-inf" and "NaN" as they are.
std::string float_text(double v);

}  // namespace config
