#pragma once

#include <string>
#include <string_view>
#include <vector>

// Reading the terse output of nmcli ("-t"): one record per line, fields separated by ":", where a
// ":" or "\" inside a field is written "\:" or "\\".
namespace callbacks {

// The lines of `text`: split at line feeds, a carriage return before a line feed dropped, and no
// empty last line for a final line feed.
std::vector<std::string_view> terse_lines(std::string_view text);

// The fields of one line, split at every unescaped ":" and unescaped. A backslash takes the next
// character literally; a lone backslash at the end of the line stays as it is.
std::vector<std::string> terse_fields(std::string_view line);

// One field (a whole line of a single-field listing) unescaped, without splitting.
std::string terse_unescape(std::string_view field);

// `text` without leading and trailing ASCII white space.
std::string_view trim_space(std::string_view text);

}  // namespace callbacks
