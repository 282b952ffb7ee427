#pragma once

#include "app/device_access.h"
#include "core/result.h"

namespace app {

// Normal start-up: configuration check, then the terminal.
core::Status run_terminal(const DeviceAccess& devices);

// The installer modes.
core::Status run_test_fingerprint();
core::Status run_clear_fingerprints();

}  // namespace app
