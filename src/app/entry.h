#pragma once

#include "app/device_access.h"

namespace app {

// The whole process: logging, banner, command line, then start-up or an installer mode.
// Returns the exit status.
int run_process(int argc, char** argv, const DeviceAccess& devices = {});

}  // namespace app
