#pragma once

#include <string>

#include "core/error.h"

namespace callbacks {

// The system's own words for a failure to start a command (the cause that the process layer
// attached), for one-line messages; the error's message when it has no cause.
inline std::string system_text(const core::AppError& error) {
  return error.causes().empty() ? error.message() : error.causes().front();
}

}  // namespace callbacks
