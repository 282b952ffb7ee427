#pragma once

#include <string>
#include <string_view>

namespace core {

// Strict UTF-8 check (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The text with every invalid sequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace core
