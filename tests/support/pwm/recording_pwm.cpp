/*
 * Logs a call's text first and then looks for an injected failure, so failed calls appear in the
 * log too.
 */
#include "recording_pwm.h"

namespace pwm_testing {

RecordingPwm::~RecordingPwm() {
  std::lock_guard lock(log_->mutex);
  log_->calls.push_back("release");
  log_->enabled = false;
}

core::Status RecordingPwm::record(std::string call) {
  std::lock_guard lock(log_->mutex);
  log_->calls.push_back(call);
  for (auto it = log_->fail.begin(); it != log_->fail.end(); ++it) {
    if (call.starts_with(*it)) {
      // Removed once used, so listing "duty" twice fails the next two duty calls.
      log_->fail.erase(it);
      return core::AppError::msg("injected failure of " + call);
    }
  }
  return {};
}

core::Status RecordingPwm::set_enabled(bool on) {
  auto st = record(on ? "enable 1" : "enable 0");
  if (st) {
    std::lock_guard lock(log_->mutex);
    log_->enabled = on;
  }
  return st;
}

}  // namespace pwm_testing
