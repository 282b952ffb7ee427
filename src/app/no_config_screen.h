#pragma once

#include "core/result.h"

namespace app {

// Without a configuration file: only the window with the set-up hint and the clock, until the
// window is closed. Nothing else is built.
core::Status run_no_config_screen();

}  // namespace app
