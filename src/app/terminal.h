#pragma once

#include "app/device_access.h"
#include "config/settings.h"
#include "core/result.h"

namespace app {

// The terminal with a loaded configuration: builds every component in its fixed order, runs the
// window until it is closed, then stops and joins every thread and task and releases the
// components in the reverse order of their making. Returns the first error that ends start-up or
// the event loop's error.
core::Status run_configured_terminal(config::Settings settings, const DeviceAccess& devices);

}  // namespace app
