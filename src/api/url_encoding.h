#pragma once

#include <string>
#include <string_view>

namespace api {

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, a space becomes "+", every
// other byte "%XX" with upper-case hex digits.
std::string form_encode(std::string_view value);

// One path segment: letters, digits, "-", "_" and "~" stay, every other byte (the dot included,
// so that no segment can read as "." or "..") becomes "%XX".
std::string encode_path_segment(std::string_view value);

}  // namespace api
