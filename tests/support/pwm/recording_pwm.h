#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hardware/pwm.h"

namespace pwm_testing {

// A PWM channel that records every call ("period 1136363", "duty 0", "enable 1", "release") in a
// log shared with the test, and fails the calls it is told to fail.
class RecordingPwm final : public hardware::PwmChannel {
 public:
  struct Log {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<std::string> fail;  // a call whose text starts with one of these fails (once each)
    bool enabled = false;           // the output as the last successful call left it
    std::vector<std::string> snapshot() {
      std::lock_guard lock(mutex);
      return calls;
    }
  };

  explicit RecordingPwm(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  ~RecordingPwm() override;

  core::Status set_period(std::uint64_t ns) override { return record("period " + std::to_string(ns)); }
  core::Status set_duty_cycle(std::uint64_t ns) override { return record("duty " + std::to_string(ns)); }
  core::Status set_polarity(hardware::Polarity p) override {
    return record(p == hardware::Polarity::normal ? "polarity normal" : "polarity inversed");
  }
  core::Status set_enabled(bool on) override;

 private:
  core::Status record(std::string call);
  std::shared_ptr<Log> log_;
};

}  // namespace pwm_testing
