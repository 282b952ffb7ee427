#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "hardware/gpio.h"

namespace hardware::testing {

// A GPIO character device of the machine running the tests, the first one the real opening would
// try; tests of the real device path skip when there is one.
std::optional<std::filesystem::path> host_gpio_chip(const std::filesystem::path& dev_dir = "/dev");

// The pins of a fake board, shared by the controller and every line it hands out. A test keeps
// it to set input levels, see what outputs were driven and which pins are taken.
class FakeGpioBoard {
 public:
  explicit FakeGpioBoard(std::uint8_t pin_count = 54) : pin_count_(pin_count) {}

  // Level an input reads (high when never set, as with a pull-up and nothing attached).
  void set_input(std::uint8_t pin, Level level);
  // Makes the next reads of `pin` fail.
  void fail_reads(std::uint8_t pin, bool fail);
  // Marks a pin as taken by someone else.
  void take_elsewhere(std::uint8_t pin);

  bool is_taken(std::uint8_t pin) const;
  std::optional<Pull> pull_of(std::uint8_t pin) const;        // while taken as an input
  std::optional<Level> output_level(std::uint8_t pin) const;  // last level driven
  std::vector<Level> output_history(std::uint8_t pin) const;  // every level driven, initial first

  // Used by the fake lines.
  std::uint8_t pin_count() const { return pin_count_; }
  core::Status take(std::uint8_t pin, std::optional<Pull> pull);
  void release(std::uint8_t pin);
  core::Result<Level> read(std::uint8_t pin);
  void drive(std::uint8_t pin, Level level);

 private:
  mutable std::mutex mutex_;
  std::uint8_t pin_count_;
  std::set<std::uint8_t> taken_;
  std::map<std::uint8_t, Pull> pulls_;
  std::map<std::uint8_t, Level> inputs_;
  std::set<std::uint8_t> failing_;
  std::map<std::uint8_t, std::vector<Level>> outputs_;
};

class FakeGpioController final : public GpioController {
 public:
  explicit FakeGpioController(std::shared_ptr<FakeGpioBoard> board = std::make_shared<FakeGpioBoard>())
      : board_(std::move(board)) {}
  const std::shared_ptr<FakeGpioBoard>& board() const { return board_; }

  core::Result<std::unique_ptr<GpioInput>> input(std::uint8_t pin, Pull pull) override;
  core::Result<std::unique_ptr<GpioOutput>> output(std::uint8_t pin, Level initial) override;

 private:
  std::shared_ptr<FakeGpioBoard> board_;
};

}  // namespace hardware::testing
