#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "auth/nfc/mfrc522.h"
#include "gpio_fake/fake_gpio.h"
#include "mfrc522/mfrc522_model.h"

namespace nfc_testing {

// An Mfrc522 wired to the register model and a fake reset line (GPIO 24); its waits are recorded
// instead of slept, with the reset line's level at the time ("50ms high").
struct ModelReader {
  std::shared_ptr<mfrc522_model::Mfrc522Model> model = std::make_shared<mfrc522_model::Mfrc522Model>();
  std::shared_ptr<hardware::testing::FakeGpioBoard> board = std::make_shared<hardware::testing::FakeGpioBoard>();
  std::shared_ptr<std::atomic<bool>> bus_closed = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::mutex> sleeps_mutex = std::make_shared<std::mutex>();
  std::shared_ptr<std::vector<std::chrono::nanoseconds>> sleeps =
      std::make_shared<std::vector<std::chrono::nanoseconds>>();

  hardware::Sleeper sleeper() const {
    return [m = sleeps_mutex, s = sleeps](std::chrono::nanoseconds d) {
      std::lock_guard lock(*m);
      s->push_back(d);
    };
  }

  std::unique_ptr<auth::nfc::Mfrc522> make() const {
    hardware::testing::FakeGpioController gpio(board);
    auto reset = gpio.output(24, hardware::Level::high);
    return std::make_unique<auth::nfc::Mfrc522>(mfrc522_model::bus_for(model, bus_closed), std::move(*reset),
                                                sleeper());
  }

  std::vector<std::chrono::nanoseconds> recorded_sleeps() const {
    std::lock_guard lock(*sleeps_mutex);
    return *sleeps;
  }
};

}  // namespace nfc_testing
