/*
 * Brings up GPIO and the buzzer, then hands the buzzer to a thread of its own. Missing hardware is
 * not fatal: creation logs a warning and returns a manager without that part, and starting the
 * buzzer still returns a sender. The buzzer moves from the manager into the thread, while the
 * manager keeps the thread itself.
 */
#include "hardware/manager.h"

#include <cstdlib>
#include <system_error>

#include "core/logging.h"

namespace hardware {
namespace {

// The pin is checked before any device is touched: 18 leads to channel 0, while 17 ends here with
// an error.
core::Result<std::unique_ptr<Buzzer>> open_buzzer(std::uint8_t pin, const LayerSettings& layer, Sleeper sleep) {
  auto channel = pwm_channel_for_pin(pin);
  if (!channel) return std::move(channel).error();
  auto chip = find_pwm_controller(layer);
  if (!chip) return std::move(chip).error();
  PwmState initial;  // 1 ms period, duty 0, normal polarity, disabled
  auto pwm = open_sysfs_pwm(*chip, *channel, initial, layer.pwm_export_wait);
  if (!pwm) return std::move(pwm).error();
  return std::make_unique<Buzzer>(std::move(*pwm), pin, std::move(sleep));
}

}  // namespace

std::shared_ptr<HardwareManager> HardwareManager::create(const config::HardwareSettings& settings,
                                                         const LayerSettings& layer) {
  return create(open_gpio(layer.dev_dir), settings, layer);
}

std::shared_ptr<HardwareManager> HardwareManager::create(core::Result<std::unique_ptr<GpioController>> gpio,
                                                         const config::HardwareSettings& settings,
                                                         const LayerSettings& layer, Sleeper buzzer_sleep) {
  auto log = core::log::module("hardware");
  std::shared_ptr<HardwareManager> manager(new HardwareManager());
  if (!gpio) {
    log->warn("GPIO not available (not on Raspberry Pi?): {}", gpio.error().plain());
    // Without GPIO the buzzer is not tried either, although its PWM channel is opened by a
    // separate route.
    return manager;
  }
  core::log::module("hardware::gpio")->info("GPIO initialized");
  log->info("GPIO initialized");
  manager->gpio_ = std::move(*gpio);
  if (!settings.buzzer_enabled) return manager;

  auto buzzer = open_buzzer(settings.buzzer_pin, layer, std::move(buzzer_sleep));
  if (!buzzer) {
    log->warn("Failed to initialize buzzer: {}", buzzer.error().plain());
    return manager;
  }
  log->info("Buzzer initialized on GPIO {}", settings.buzzer_pin);
  manager->buzzer_ = std::move(*buzzer);
  return manager;
}

BuzzerSender start_buzzer(HardwareManager& manager) {
  auto log = core::log::module("");
  auto [sender, receiver] = make_buzzer_channel();
  auto buzzer = manager.take_buzzer();
  if (!buzzer) {
    // Nobody will read this queue. Closing it tells the channel so, as an unbounded queue could
    // otherwise keep collecting requests.
    receiver.close();
    log->info("Buzzer not available, audio feedback disabled");
    return std::move(sender);
  }
  try {
    // The closure is mutable because it moves its captures on into buzzer_thread, so it can run
    // only once. The buzzer then lives in that call and is released when the call returns.
    manager.buzzer_thread_ = core::OwnedThread(
        "buzzer", [buzzer = std::move(buzzer), receiver = std::move(receiver)](std::stop_token stop) mutable {
          buzzer_thread(std::move(buzzer), std::move(receiver), std::move(stop));
        });
  } catch (const std::system_error& e) {
    log->error("Failed to spawn buzzer thread: {}", e.what());
    // Unlike a missing buzzer, a thread that cannot be created ends the whole process.
    std::abort();
  }
  log->info("Buzzer ready for audio feedback");
  // A structured binding is not moved implicitly on return, hence the explicit move.
  return std::move(sender);
}

}  // namespace hardware
