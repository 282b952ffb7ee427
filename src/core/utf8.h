#pragma once

#include <string>
#include <string_view>

namespace core {

// The character whose first byte is at `at`: its length in bytes when it is valid UTF-8, else a
// length of 0 and `bad`, the offset of its first byte that does not fit (the text's size where it
// is cut short).
struct Utf8Sequence {
  std::size_t length = 0;
  std::size_t bad = 0;
};
Utf8Sequence utf8_sequence(std::string_view text, std::size_t at);

// Strict UTF-8 check (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The text with every invalid sequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace core
