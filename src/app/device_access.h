#pragma once

#include <functional>
#include <memory>

#include "auth/fingerprint/worker.h"
#include "auth/nfc/reader.h"
#include "core/result.h"
#include "hardware/gpio.h"
#include "hardware/layer_settings.h"
#include "hardware/sleeper.h"

namespace app {

// How the terminal reaches the board's devices. The defaults are the real ones; a test build of the
// program passes a temporary PWM tree, a fake GPIO board or a register model instead.
struct DeviceAccess {
  hardware::LayerSettings layer;
  // Empty: the GPIO character device under `layer.dev_dir`.
  std::function<core::Result<std::unique_ptr<hardware::GpioController>>()> open_gpio;
  auth::nfc::NfcDevices nfc;
  auth::fingerprint::WorkerOptions fingerprint;
  // Empty: the buzzer's tones and silences last as long as they are.
  hardware::Sleeper buzzer_sleep;

  core::Result<std::unique_ptr<hardware::GpioController>> gpio() const {
    return open_gpio ? open_gpio() : hardware::open_gpio(layer.dev_dir);
  }
};

}  // namespace app
