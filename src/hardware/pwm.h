#pragma once

#include <cstdint>
#include <memory>

#include "core/result.h"
#include "hardware/layer_settings.h"

namespace hardware {

enum class Polarity { normal, inversed };

struct PwmState {
  std::uint64_t period_ns = 1000000;
  std::uint64_t duty_ns = 0;
  Polarity polarity = Polarity::normal;
  bool enabled = false;
};

// One hardware PWM channel. Destroying it switches the output off and hands the channel back to
// the system.
class PwmChannel {
 public:
  virtual ~PwmChannel() = default;
  virtual core::Status set_period(std::uint64_t ns) = 0;
  virtual core::Status set_duty_cycle(std::uint64_t ns) = 0;
  virtual core::Status set_polarity(Polarity polarity) = 0;
  virtual core::Status set_enabled(bool enabled) = 0;
};

// Finds the PWM controller of this board (from the Raspberry Pi model) under the sysfs root.
core::Result<std::filesystem::path> find_pwm_controller(const LayerSettings& settings);

// Opens `channel` of the sysfs PWM controller directory `chip` (exporting it when needed) in the
// given state. While open, the output is switched off when the process is stopped by a signal or
// exits (see pwm_guard.h).
core::Result<std::unique_ptr<PwmChannel>> open_sysfs_pwm(const std::filesystem::path& chip, std::uint8_t channel,
                                                         const PwmState& initial,
                                                         std::chrono::milliseconds export_wait);

}  // namespace hardware
