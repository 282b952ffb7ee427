#pragma once

#include <string>
#include <string_view>

namespace api {

// The most of a server's text that a message or a log line quotes.
inline constexpr std::size_t kQuotedCharacters = 200;

// An answer's body as an error message or a log line shows it: read as UTF-8 (invalid sequences
// as U+FFFD), control characters escaped, every run that may be a card UID or a PIN digest masked,
// and cut after kQuotedCharacters characters with "… (N bytes)", N the body's whole size. A server
// can send megabytes, or a sync answer with every employee's identifiers, as an error answer.
std::string body_excerpt(std::string_view body);

// A text the server wrote for display (the message of an error answer), cut the same way and
// otherwise kept as it is.
std::string message_head(std::string_view text);

}  // namespace api
