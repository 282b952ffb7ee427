#pragma once

#include <string>
#include <string_view>

namespace api {

// The standard reason phrase of an HTTP status, or an empty view when the number has none.
std::string_view reason_phrase(long status);

// A status as messages show it: "404 Not Found", "599 <unknown status code>".
std::string status_text(long status);

}  // namespace api
