#pragma once

#include <cstdint>
#include <string_view>

#include "core/result.h"

namespace api {

// An employee id text as a signed 64-bit integer: an optional "+" or "-", then decimal digits
// only (no blanks), within range. The error text names what was wrong, never the input.
core::Result<std::int64_t> parse_employee_id(std::string_view text);

}  // namespace api
