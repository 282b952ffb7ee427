#include "app/startup.h"

namespace app {

core::Status run_terminal() { return {}; }

core::Status run_test_fingerprint() {
  return core::AppError::msg("The fingerprint sensor test is not part of this build yet");
}

core::Status run_clear_fingerprints() {
  return core::AppError::msg("Clearing fingerprints is not part of this build yet");
}

}  // namespace app
