#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "auth/fingerprint/operations.h"
#include "auth/fingerprint/sensor_port.h"
#include "config/settings.h"
#include "core/result.h"
#include "hardware/gpio.h"

namespace app {

// What the installer modes write to and talk to. Empty functions mean the real thing: the serial
// device through open_sensor_port, the board's GPIO, and real sleeps. Tests replace them to use a
// simulated sensor, a fake board and waits that return at once.
struct InstallerEnvironment {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  std::function<core::Result<auth::fingerprint::SensorPort>(const std::string& path, std::uint32_t baud)> open_port;
  std::function<core::Result<std::unique_ptr<hardware::GpioController>>()> open_gpio;
  std::function<void(std::chrono::milliseconds)> wait;
  auth::fingerprint::SoftResetTiming soft_reset{};
  // Limit of each of the two reads of the raw communication test: long enough for the sensor's
  // reply, short enough that a silent sensor does not hold the test.
  std::chrono::milliseconds raw_read_limit{500};
};

// The hardware test of the fingerprint sensor, once the configuration is loaded: wake-up pin,
// opening the port, a raw probe, soft reset, sensor check, five finger captures a second apart,
// the LED and the template count. Every finding is printed; only a port that cannot be opened
// ends the test early. The test itself always succeeds.
void test_fingerprint_sensor(const config::HardwareSettings& hardware, const InstallerEnvironment& env = {});

// Erases every template stored in the sensor. Returns the exit status: 0 when cleared, 1 when the
// port cannot be opened or the sensor refuses (the reason is written to `env.err`).
int clear_fingerprints(const config::HardwareSettings& hardware, const InstallerEnvironment& env = {});

}  // namespace app
