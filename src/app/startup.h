#pragma once

#include "core/result.h"

namespace app {

// Normal start-up: configuration check, then the terminal.
core::Status run_terminal();

// The installer modes.
core::Status run_test_fingerprint();
core::Status run_clear_fingerprints();

}  // namespace app
