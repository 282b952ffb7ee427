#pragma once

#include <chrono>
#include <memory>

#include "config/settings.h"
#include "core/owned_thread.h"
#include "core/result.h"
#include "hardware/buzzer.h"
#include "hardware/gpio.h"
#include "hardware/layer_settings.h"
#include "hardware/pwm_guard.h"
#include "hardware/sleeper.h"

namespace hardware {

// The GPIO access and the buzzer, decided once at start-up. Building it never fails: a missing
// device is logged and left out.
class HardwareManager {
 public:
  // Opens the board's GPIO access, then sets up the buzzer when enabled.
  static std::shared_ptr<HardwareManager> create(const config::HardwareSettings& settings,
                                                 const LayerSettings& layer = {});
  // The same with the outcome of opening the GPIO access already known, and the buzzer's way of
  // waiting (tests).
  static std::shared_ptr<HardwareManager> create(core::Result<std::unique_ptr<GpioController>> gpio,
                                                 const config::HardwareSettings& settings, const LayerSettings& layer,
                                                 Sleeper buzzer_sleep = real_sleeper());

  // Null when the GPIO access could not be opened.
  GpioController* gpio() const { return gpio_.get(); }
  bool has_buzzer() const { return buzzer_ != nullptr; }
  // Hands the buzzer over (to the buzzer thread); null when there is none or it was taken.
  std::unique_ptr<Buzzer> take_buzzer() { return std::move(buzzer_); }

  // Ends the buzzer thread (a pattern being played stops after its current tone) and joins it;
  // true when it ended within `deadline`. The manager's destructor does the same.
  bool stop_buzzer(std::chrono::milliseconds deadline = std::chrono::milliseconds(1000)) {
    return buzzer_thread_.stop(deadline);
  }
  // Switches the buzzer off at once and asks its thread to end without waiting for it: a stop that
  // has more to do, or that may not finish, starts with this, so no tone outlasts it.
  void silence_buzzer() {
    buzzer_thread_.request_stop();
    pwm_guard::disable_all();
  }

 private:
  friend BuzzerSender start_buzzer(HardwareManager& manager);
  HardwareManager() = default;
  std::unique_ptr<GpioController> gpio_;
  std::unique_ptr<Buzzer> buzzer_;
  core::OwnedThread buzzer_thread_;
};

// Start-up's buzzer step: creates the buzzer queue, starts the buzzer thread (owned by the
// manager) with the manager's buzzer and logs "Buzzer ready for audio feedback", or without a buzzer closes the
// receiving end and logs "Buzzer not available, audio feedback disabled". Returns the sending
// end to copy to every part that beeps. A thread that cannot be created ends the process.
BuzzerSender start_buzzer(HardwareManager& manager);

}  // namespace hardware
