/*
 * Simulates GPIO lines in memory, with a board that holds the state and input and output handles
 * that act on it. The controller claims a pin on the board before it creates a handle, and the
 * handle's destructor gives the pin back. Tests set levels and failures on the same board and read
 * back what was driven. Each board method locks the mutex for its own duration.
 */
#include "fake_gpio.h"

#include <algorithm>
#include <string>

namespace hardware::testing {

void FakeGpioBoard::set_input(std::uint8_t pin, Level level) {
  std::lock_guard lock(mutex_);
  inputs_[pin] = level;
}

void FakeGpioBoard::fail_reads(std::uint8_t pin, bool fail) {
  std::lock_guard lock(mutex_);
  if (fail) {
    failing_.insert(pin);
  } else {
    failing_.erase(pin);
  }
}

void FakeGpioBoard::take_elsewhere(std::uint8_t pin) {
  std::lock_guard lock(mutex_);
  // Marks the pin without creating a handle, so a later take() fails as if another user held it.
  taken_.insert(pin);
}

bool FakeGpioBoard::is_taken(std::uint8_t pin) const {
  std::lock_guard lock(mutex_);
  return taken_.count(pin) != 0;
}

std::optional<Pull> FakeGpioBoard::pull_of(std::uint8_t pin) const {
  std::lock_guard lock(mutex_);
  auto it = pulls_.find(pin);
  if (it == pulls_.end()) return std::nullopt;
  return it->second;
}

// Empty until the pin is first driven; afterwards the newest entry of its history, even once the
// handle is gone.
std::optional<Level> FakeGpioBoard::output_level(std::uint8_t pin) const {
  std::lock_guard lock(mutex_);
  auto it = outputs_.find(pin);
  if (it == outputs_.end() || it->second.empty()) return std::nullopt;
  return it->second.back();
}

std::vector<Level> FakeGpioBoard::output_history(std::uint8_t pin) const {
  std::lock_guard lock(mutex_);
  auto it = outputs_.find(pin);
  return it == outputs_.end() ? std::vector<Level>{} : it->second;
}

core::Status FakeGpioBoard::take(std::uint8_t pin, std::optional<Pull> pull) {
  std::lock_guard lock(mutex_);
  if (pin >= pin_count_) return core::AppError::msg("GPIO " + std::to_string(pin) + " does not exist");
  // The insert tests and claims in one step: a second claim of the same pin inserts nothing and
  // fails, leaving the first holder's pull untouched.
  if (!taken_.insert(pin).second) return core::AppError::msg("GPIO " + std::to_string(pin) + " is already in use");
  if (pull) pulls_[pin] = *pull;
  return {};
}

// Forgets the claim and the pull only. Input levels, read failures and the output history survive,
// so a test can inspect them after the handle is destroyed.
void FakeGpioBoard::release(std::uint8_t pin) {
  std::lock_guard lock(mutex_);
  taken_.erase(pin);
  pulls_.erase(pin);
}

core::Result<Level> FakeGpioBoard::read(std::uint8_t pin) {
  std::lock_guard lock(mutex_);
  if (failing_.count(pin) != 0) return core::AppError::msg("Cannot read GPIO " + std::to_string(pin));
  auto it = inputs_.find(pin);
  // A pin that was never set reads high.
  return it == inputs_.end() ? Level::high : it->second;
}

void FakeGpioBoard::drive(std::uint8_t pin, Level level) {
  std::lock_guard lock(mutex_);
  outputs_[pin].push_back(level);
}

namespace {

class FakeInput final : public GpioInput {
 public:
  FakeInput(std::shared_ptr<FakeGpioBoard> board, std::uint8_t pin) : board_(std::move(board)), pin_(pin) {}
  ~FakeInput() override { board_->release(pin_); }
  std::uint8_t pin() const override { return pin_; }
  core::Result<Level> read() override { return board_->read(pin_); }

 private:
  // Shared ownership keeps the board alive until the last handle has released its pin.
  std::shared_ptr<FakeGpioBoard> board_;
  std::uint8_t pin_;
};

class FakeOutput final : public GpioOutput {
 public:
  FakeOutput(std::shared_ptr<FakeGpioBoard> board, std::uint8_t pin) : board_(std::move(board)), pin_(pin) {}
  ~FakeOutput() override { board_->release(pin_); }
  std::uint8_t pin() const override { return pin_; }
  core::Status write(Level level) override {
    board_->drive(pin_, level);
    return {};
  }

 private:
  std::shared_ptr<FakeGpioBoard> board_;
  std::uint8_t pin_;
};

}  // namespace

core::Result<std::unique_ptr<GpioInput>> FakeGpioController::input(std::uint8_t pin, Pull pull) {
  // On failure no handle is created, so no destructor can release a pin that someone else holds.
  if (auto st = board_->take(pin, pull); !st) return std::move(st).error();
  return std::unique_ptr<GpioInput>(std::make_unique<FakeInput>(board_, pin));
}

core::Result<std::unique_ptr<GpioOutput>> FakeGpioController::output(std::uint8_t pin, Level initial) {
  if (auto st = board_->take(pin, std::nullopt); !st) return std::move(st).error();
  // Records the initial level before the handle exists, so it opens this claim's history:
  // output(5, low) followed by write(high) appends low, then high.
  board_->drive(pin, initial);
  return std::unique_ptr<GpioOutput>(std::make_unique<FakeOutput>(board_, pin));
}

std::optional<std::filesystem::path> host_gpio_chip(const std::filesystem::path& dev_dir) {
  std::vector<std::filesystem::path> chips;
  std::error_code ec;
  // The error-code overloads do not throw on file system errors: a missing or unreadable directory
  // just ends the loop, giving nullopt if nothing was found.
  for (std::filesystem::directory_iterator it(dev_dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("gpiochip")) chips.push_back(it->path());
  }
  if (chips.empty()) return std::nullopt;
  // Directory order is unspecified, so the smallest path makes the choice repeatable: gpiochip0
  // wins over gpiochip1.
  return *std::min_element(chips.begin(), chips.end());
}

}  // namespace hardware::testing
