#pragma once

#include <string>

#include "app/device_access.h"
#include "core/result.h"

namespace app {

// The usage text of "--help" and "-h" for a program started as `program`.
std::string usage_text(const std::string& program);

// Examines the first argument and runs what it asks for. "Unknown option" ends the process with
// status 1 directly, as it is no error of the program's own.
core::Status run_command_line(int argc, char** argv, const DeviceAccess& devices);

}  // namespace app
