#pragma once

#include <string>

#include "core/result.h"

namespace api {

// A random UUID version 4 in the 36-character lower-case hyphenated form, from the operating
// system's cryptographically secure generator.
core::Result<std::string> new_uuid_v4();

}  // namespace api
