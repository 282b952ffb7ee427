#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// RFC 3339 in UTC: "YYYY-MM-DDTHH:MM:SS", a fraction only when the sub-second part is not zero
// (3 digits for whole milliseconds, 6 for whole microseconds, else 9), then "+00:00".
std::string format_rfc3339(std::chrono::system_clock::time_point when);

// Reads RFC 3339: "T", "t" or a blank between date and time, an optional fraction, a required
// offset ("Z", "z" or "+HH:MM"/"-HH:MM"); converted to UTC. None when the text does not read.
std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view text);

}  // namespace core
