/*
 * Implements the GPIO interfaces on libgpiod. Opening picks the Pi's own controller by its chip
 * label, and that controller hands out input and output lines. The chip is shared by reference
 * count between the controller and its lines, because closing a chip also frees its line handles.
 * Each line therefore gives up its request before its share of the chip.
 */
#include <gpiod.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "hardware/gpio.h"

namespace hardware {
namespace {

// Labels of the pin controllers whose line offsets are the Broadcom numbers of the header pins
// (Pi 1–3, Pi 4, Pi 5 with the RP1 controller).
constexpr std::array<std::string_view, 4> kPiControllers = {"pinctrl-bcm2835", "pinctrl-bcm2711", "pinctrl-bcm2712",
                                                            "pinctrl-rp1"};
// The kernel lists this name as the user of a requested line, where tools such as gpioinfo show
// it.
constexpr const char* kConsumer = "time-terminal";

using ChipPtr = std::shared_ptr<gpiod_chip>;

// Gives back the request only: the line structure belongs to the chip and is not freed here. Wrap
// a line only once its request has succeeded.
struct LineRelease {
  void operator()(gpiod_line* line) const { gpiod_line_release(line); }
};
using LinePtr = std::unique_ptr<gpiod_line, LineRelease>;

// Only looks the line up, without claiming it, so the plain pointer needs no release and is valid
// while the chip is open. Offsets start at 0: on a chip with 54 lines, 53 is the last accepted
// pin.
core::Result<gpiod_line*> find_line(const ChipPtr& chip, std::uint8_t pin) {
  if (pin >= gpiod_chip_num_lines(chip.get())) {
    return core::AppError::msg("GPIO " + std::to_string(pin) + " does not exist");
  }
  gpiod_line* line = gpiod_chip_get_line(chip.get(), pin);
  if (line == nullptr) return core::AppError::from_errno("Cannot get GPIO " + std::to_string(pin), errno);
  return line;
}

// A busy line gets a message of its own, since another user of the pin is a different matter from
// a system failure.
core::AppError request_error(std::uint8_t pin, int err) {
  if (err == EBUSY) return core::AppError::msg("GPIO " + std::to_string(pin) + " is already in use");
  return core::AppError::from_errno("Cannot claim GPIO " + std::to_string(pin), err);
}

class LinuxInput final : public GpioInput {
 public:
  LinuxInput(ChipPtr chip, LinePtr line, std::uint8_t pin)
      : chip_(std::move(chip)), line_(std::move(line)), pin_(pin) {}
  ~LinuxInput() override {
    // Releasing a line leaves its pull resistor as it was set: switch it off first.
    (void)gpiod_line_set_flags(line_.get(), GPIOD_LINE_REQUEST_FLAG_BIAS_DISABLE);
    line_.reset();  // release before the chip may close
  }
  std::uint8_t pin() const override { return pin_; }
  core::Result<Level> read() override {
    // libgpiod returns 0 or 1 for the level and -1 on failure, so the sign must be tested before
    // the value is read as a level.
    const int v = gpiod_line_get_value(line_.get());
    if (v < 0) return core::AppError::from_errno("Cannot read GPIO " + std::to_string(pin_), errno);
    return v != 0 ? Level::high : Level::low;
  }

 private:
  // Declared before the line: members are destroyed in reverse order, which keeps the chip open
  // until the line is gone.
  ChipPtr chip_;
  LinePtr line_;
  std::uint8_t pin_;
};

class LinuxOutput final : public GpioOutput {
 public:
  LinuxOutput(ChipPtr chip, LinePtr line, std::uint8_t pin)
      : chip_(std::move(chip)), line_(std::move(line)), pin_(pin) {}
  ~LinuxOutput() override { line_.reset(); }
  std::uint8_t pin() const override { return pin_; }
  core::Status write(Level level) override {
    if (gpiod_line_set_value(line_.get(), level == Level::high ? 1 : 0) < 0) {
      return core::AppError::from_errno("Cannot write GPIO " + std::to_string(pin_), errno);
    }
    return {};
  }

 private:
  ChipPtr chip_;
  LinePtr line_;
  std::uint8_t pin_;
};

class LinuxGpio final : public GpioController {
 public:
  explicit LinuxGpio(ChipPtr chip) : chip_(std::move(chip)) {}

  core::Result<std::unique_ptr<GpioInput>> input(std::uint8_t pin, Pull pull) override {
    auto line = find_line(chip_, pin);
    if (!line) return std::move(line).error();
    // Pull::none asks for the resistor to be switched off, not left alone, so a setting from an
    // earlier user of the pin does not carry over.
    int flags = GPIOD_LINE_REQUEST_FLAG_BIAS_DISABLE;
    if (pull == Pull::up) flags = GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_UP;
    if (pull == Pull::down) flags = GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_DOWN;
    if (gpiod_line_request_input_flags(*line, kConsumer, flags) < 0) return request_error(pin, errno);
    return std::unique_ptr<GpioInput>(std::make_unique<LinuxInput>(chip_, LinePtr(*line), pin));
  }

  core::Result<std::unique_ptr<GpioOutput>> output(std::uint8_t pin, Level initial) override {
    auto line = find_line(chip_, pin);
    if (!line) return std::move(line).error();
    // The initial level is part of the request, so the pin becomes an output already at that level
    // and needs no write afterwards.
    if (gpiod_line_request_output(*line, kConsumer, initial == Level::high ? 1 : 0) < 0) {
      return request_error(pin, errno);
    }
    return std::unique_ptr<GpioOutput>(std::make_unique<LinuxOutput>(chip_, LinePtr(*line), pin));
  }

 private:
  ChipPtr chip_;
};

}  // namespace

core::Result<std::unique_ptr<GpioController>> open_gpio(const std::filesystem::path& dev_dir) {
  std::vector<std::filesystem::path> candidates;
  std::error_code ec;
  // The error-code forms do not throw on a directory error. A directory that cannot be opened ends
  // the loop at once and leads to the same message as one without GPIO devices.
  for (std::filesystem::directory_iterator it(dev_dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("gpiochip")) candidates.push_back(it->path());
  }
  if (candidates.empty()) {
    return core::AppError::msg("No GPIO character device found in " + dev_dir.string());
  }
  // Directory order is unspecified; sorting makes the choice repeatable. It is by text, so
  // gpiochip10 comes before gpiochip2, which does no harm as the label decides.
  std::sort(candidates.begin(), candidates.end());
  int last_error = 0;
  for (const auto& path : candidates) {
    gpiod_chip* raw = gpiod_chip_open(path.c_str());
    if (raw == nullptr) {
      last_error = errno;
      continue;
    }
    // From here the chip closes itself, also when the label does not match and the loop moves on.
    ChipPtr chip(raw, gpiod_chip_close);
    // A string_view must not be built from a null pointer, so a missing label becomes an empty
    // one, which matches no controller.
    const std::string_view label = gpiod_chip_label(raw) != nullptr ? gpiod_chip_label(raw) : "";
    if (std::find(kPiControllers.begin(), kPiControllers.end(), label) == kPiControllers.end()) continue;
    return std::unique_ptr<GpioController>(std::make_unique<LinuxGpio>(std::move(chip)));
  }
  // An open failure outranks "not found", since the chip that would not open may have been the
  // right one. If one chip has a foreign label and another is refused with EACCES, the caller sees
  // EACCES.
  if (last_error != 0) return core::AppError::from_errno("Cannot open GPIO character device", last_error);
  return core::AppError::msg("No Raspberry Pi GPIO controller found in " + dev_dir.string());
}

}  // namespace hardware
