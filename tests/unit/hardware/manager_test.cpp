/*
 * Tests how the hardware manager brings up GPIO and then the buzzer, and how the buzzer moves to a
 * thread of its own. Each test builds a temporary PWM tree, creates a manager on it and compares
 * log lines and channel files with what should have happened. Failures never stop the creation:
 * they show as a null gpio(), a missing buzzer and a warning. The captures have to exist before
 * the manager, because the lines are logged while it is being created.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "core/logging.h"
#include "gpio_fake/fake_gpio.h"
#include "hardware/manager.h"
#include "pwm/pwm_tree.h"

namespace {

using namespace std::chrono_literals;
using core::log::Level;

// The targets are matched exactly, not by prefix: the thread test below finds only two lines under
// the root target although the hardware target logs its own during creation.
const std::string kRoot = "velko_time_terminal_client";
const std::string kHardware = "velko_time_terminal_client::hardware";
const std::string kGpio = "velko_time_terminal_client::hardware::gpio";

// Takes the place of the result of open_gpio, so that the tests get as far as the buzzer on
// machines without a GPIO chip.
core::Result<std::unique_ptr<hardware::GpioController>> fake_gpio() {
  return std::unique_ptr<hardware::GpioController>(std::make_unique<hardware::testing::FakeGpioController>());
}

config::HardwareSettings buzzer_on(std::uint8_t pin) {
  config::HardwareSettings s;
  s.buzzer_pin = pin;
  s.buzzer_enabled = true;
  return s;
}

TEST(HardwareManager, WithoutGpioThereIsNoBuzzerAndNoAttempt) {
  core::log::Capture capture;
  pwm_testing::PwmTree tree;
  tree.add_channel(0, 0);
  // The real GPIO path on a machine without a GPIO chip (the tree has no dev/gpiochip*).
  auto manager = hardware::HardwareManager::create(buzzer_on(18), tree.settings());
  EXPECT_EQ(manager->gpio(), nullptr);
  EXPECT_FALSE(manager->has_buzzer());
  EXPECT_EQ(capture.messages(Level::warn, kHardware),
            std::vector<std::string>{"GPIO not available (not on Raspberry Pi?): No GPIO character device found in " +
                                     (tree.root() / "dev").string()});
  EXPECT_TRUE(capture.messages(Level::info, kHardware).empty());
  EXPECT_TRUE(capture.messages(Level::info, kGpio).empty());
  EXPECT_EQ(tree.read_channel(0, "period"), "0") << "the PWM channel was not touched";

  // A sender comes back even without a buzzer, so callers need no separate path. They learn from
  // the false result of send() that the request went nowhere.
  hardware::BuzzerSender sender = hardware::start_buzzer(*manager);
  EXPECT_FALSE(sender.send(hardware::BuzzerPattern::Click)) << "requests are lost";
  EXPECT_EQ(capture.messages(Level::info, kRoot),
            std::vector<std::string>{"Buzzer not available, audio feedback disabled"});
}

TEST(HardwareManager, TheRealDefaultsFailCleanlyOnThisMachine) {
  if (auto chip = hardware::testing::host_gpio_chip()) GTEST_SKIP() << *chip << " exists here";
  core::log::Capture capture;
  auto manager = hardware::HardwareManager::create(buzzer_on(18));
  EXPECT_EQ(manager->gpio(), nullptr);
  EXPECT_FALSE(manager->has_buzzer());
  EXPECT_EQ(
      capture.messages(Level::warn, kHardware),
      std::vector<std::string>{"GPIO not available (not on Raspberry Pi?): No GPIO character device found in /dev"});
}

TEST(HardwareManager, BuzzerSetUpOutcomes) {
  // `info` and `warn` hold the complete list of lines expected under the hardware target, so an
  // extra line fails the case just as a missing one does.
  struct Case {
    std::string name;
    config::HardwareSettings settings;
    std::string model;
    std::vector<std::string> info;
    std::vector<std::string> warn;
    bool buzzer;
  } cases[] = {
      {"disabled",
       [] {
         auto s = buzzer_on(18);
         s.buzzer_enabled = false;
         return s;
       }(),
       "Raspberry Pi 4 Model B Rev 1.4",
       {"GPIO initialized"},
       {},
       false},
      {"pin 17",
       buzzer_on(17),
       "Raspberry Pi 4 Model B Rev 1.4",
       {"GPIO initialized"},
       {"Failed to initialize buzzer: GPIO 17 does not support hardware PWM"},
       false},
      {"unknown board",
       buzzer_on(18),
       "Banana Board",
       {"GPIO initialized"},
       {"Failed to initialize buzzer: Unsupported board model: Banana Board"},
       false},
      {"pin 18",
       buzzer_on(18),
       "Raspberry Pi 4 Model B Rev 1.4",
       {"GPIO initialized", "Buzzer initialized on GPIO 18"},
       {},
       true},
      {"pin 12",
       buzzer_on(12),
       "Raspberry Pi 4 Model B Rev 1.4",
       {"GPIO initialized", "Buzzer initialized on GPIO 12"},
       {},
       true},
  };
  for (const auto& c : cases) {
    core::log::Capture capture;
    pwm_testing::PwmTree tree(c.model);
    tree.add_channel(0, 0);
    // No set-up step writes 5, so this value shows whether the channel was touched: it stays 5
    // when the buzzer is refused or disabled, and becomes 1000000 (1 ms in nanoseconds) when it is
    // opened.
    std::ofstream(tree.chip_dir(0) / "pwm0/period") << "5";
    auto manager = hardware::HardwareManager::create(fake_gpio(), c.settings, tree.settings());
    // A buzzer that cannot be set up does not take GPIO down with it.
    EXPECT_NE(manager->gpio(), nullptr) << c.name;
    EXPECT_EQ(manager->has_buzzer(), c.buzzer) << c.name;
    EXPECT_EQ(capture.messages(Level::info, kHardware), c.info) << c.name;
    EXPECT_EQ(capture.messages(Level::info, kGpio), std::vector<std::string>{"GPIO initialized"}) << c.name;
    EXPECT_EQ(capture.messages(Level::warn, kHardware), c.warn) << c.name;
    // A buzzer starts on a 1 ms period, silent and disabled.
    EXPECT_EQ(tree.read_channel(0, "period"), c.buzzer ? "1000000" : "5") << c.name;
    EXPECT_EQ(tree.read_channel(0, "enable"), "0") << c.name;
  }
}

TEST(HardwareManager, PinsThirteenAndNineteenUseChannelOne) {
  // Both channels exist, so choosing the wrong one would not fail the opening. It would show as a
  // changed period on channel 0.
  for (std::uint8_t pin : {13, 19}) {
    pwm_testing::PwmTree tree;
    tree.add_channel(0, 0);
    tree.add_channel(0, 1);
    auto manager = hardware::HardwareManager::create(fake_gpio(), buzzer_on(pin), tree.settings());
    ASSERT_TRUE(manager->has_buzzer());
    EXPECT_EQ(tree.read_channel(1, "period"), "1000000");
    EXPECT_EQ(tree.read_channel(0, "period"), "0");
  }
}

// Polls `done` for up to two seconds.
template <typename F>
bool eventually(F done) {
  // 200 rounds of 10 ms make the two seconds. The last check after the loop catches a condition
  // that came true during the final sleep.
  for (int i = 0; i < 200; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

TEST(HardwareManager, BuzzerThreadPlaysRequestsAndReleasesTheChannelAtTheEnd) {
  core::log::Capture capture;
  pwm_testing::PwmTree tree;
  tree.add_channel(0, 0);
  // Atomic because the buzzer thread counts up while the test thread reads. The callback only
  // counts and returns at once, so the test need not sit through a real tone.
  std::atomic<int> tones{0};
  auto manager = hardware::HardwareManager::create(fake_gpio(), buzzer_on(18), tree.settings(),
                                                   [&](std::chrono::nanoseconds) { ++tones; });
  auto sender = hardware::start_buzzer(*manager);
  EXPECT_FALSE(manager->has_buzzer()) << "the buzzer belongs to the thread now";
  EXPECT_TRUE(sender.send(hardware::BuzzerPattern::Click));
  // The sender may go only after the tone was counted; otherwise the test could not tell a played
  // request from one dropped at shutdown.
  EXPECT_TRUE(eventually([&] { return tones.load() == 1; }));
  { auto gone = std::move(sender); }
  // The release writes the channel number to `unexport`, so "0" here means channel 0 and not a
  // false value. Waiting for it also makes the two reads below see the final state.
  EXPECT_TRUE(eventually([&] { return tree.read(0, "unexport") == "0"; })) << "released when the senders are gone";
  EXPECT_EQ(tree.read_channel(0, "enable"), "0");
  EXPECT_EQ(tree.read_channel(0, "period"), "1000000");
  // The thread's own line may come before or after start-up's.
  auto info = capture.messages(Level::info, kRoot);
  std::sort(info.begin(), info.end());
  EXPECT_EQ(info, (std::vector<std::string>{"Buzzer ready for audio feedback", "Buzzer thread started"}));
}

}  // namespace
