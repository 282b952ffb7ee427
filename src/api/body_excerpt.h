#pragma once

#include <string>
#include <string_view>

namespace api {

// The most of a server's text that a message or a log line quotes.
inline constexpr std::size_t kQuotedCharacters = 200;

// An answer's body as a log line shows it: read as UTF-8 (invalid sequences as U+FFFD), control
// characters escaped, then every run that may be a card UID or a PIN digest masked, and so is
// `uid` (the card the request named, if any) in any form core::mask_uid_in finds; then cut after
// kQuotedCharacters characters with "… (N bytes)", N the body's whole size. The masking sees the
// escaped text, as the line shows it, and comes before the cut, so no identifier is cut into a
// part that escapes it. A server can send megabytes, or a sync answer with every employee's
// identifiers, as an error answer.
std::string body_excerpt(std::string_view body, std::string_view uid = {});

// The same for a screen: cut with "…" alone. The size is for whoever reads the log.
std::string shown_body_excerpt(std::string_view body, std::string_view uid = {});

// A text the server wrote for display (the message of an error answer) as a screen shows it: cut
// after kQuotedCharacters characters with "…" alone, otherwise kept as it is.
std::string message_head(std::string_view text);

// The same text as a log line quotes it: masked and cut as body_excerpt does.
std::string logged_message(std::string_view text, std::string_view uid = {});

}  // namespace api
