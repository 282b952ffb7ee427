#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "core/result.h"

namespace hardware {

enum class Level { low, high };

// Internal resistor of an input line.
enum class Pull { none, up, down };

// A pin taken as an input. Destroying it releases the pin (its pull resistor is switched off).
class GpioInput {
 public:
  virtual ~GpioInput() = default;
  virtual std::uint8_t pin() const = 0;
  virtual core::Result<Level> read() = 0;
};

// A pin taken as an output. Destroying it releases the pin.
class GpioOutput {
 public:
  virtual ~GpioOutput() = default;
  virtual std::uint8_t pin() const = 0;
  virtual core::Status write(Level level) = 0;
};

// The GPIO access of the board (Broadcom pin numbers). Taking a pin fails when the board has no
// such pin or the pin is already taken (by this process or another one). A line keeps the access
// it came from open, so the controller may go before its lines.
class GpioController {
 public:
  virtual ~GpioController() = default;
  virtual core::Result<std::unique_ptr<GpioInput>> input(std::uint8_t pin, Pull pull) = 0;
  virtual core::Result<std::unique_ptr<GpioOutput>> output(std::uint8_t pin, Level initial) = 0;
};

// Opens the GPIO character device of the Raspberry Pi's pin controller found under `dev_dir`.
// Fails cleanly where there is none (not a Pi). Logs nothing: the card reader, the wake-up input
// and the installer test open their own access, and only the hardware manager announces it.
core::Result<std::unique_ptr<GpioController>> open_gpio(const std::filesystem::path& dev_dir = "/dev");

}  // namespace hardware
