#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "config/parse_error.h"

namespace config {

// The deepest nesting a configuration document may have.
inline constexpr std::size_t kMaxDepth = 1000;

// The TOML reader makes one nested table per part of a dotted key or table header and one nested
// node per array or inline table, and walks and frees them recursively: too deep a document
// overflows the stack. This tells, before the reader sees the text, where a document first nests
// deeper than kMaxDepth: the depth at any point is the number of open brackets plus the dots of
// the key being written on each open level (dots outside strings and comments), counted over the
// whole document, so arrays of inline tables spread over many lines are bounded as well.
std::optional<DocumentError> nested_too_deep(std::string_view text);

}  // namespace config
