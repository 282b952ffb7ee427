/*
 * Checks two sources of GPIO lines: the real one, which looks for a character device in a
 * directory, and the fake board that other tests build on. The first group compares error texts
 * and causes and needs no hardware. In the second, a controller and the test share one board
 * object, so a level set on the board is read through the line.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "core/error.h"
#include "gpio_fake/fake_gpio.h"
#include "hardware/gpio.h"
#include "pwm/pwm_tree.h"

namespace {

namespace fs = std::filesystem;
using hardware::Level;
using hardware::Pull;

TEST(LinuxGpio, FailsCleanlyWithoutAGpioCharacterDevice) {
  pwm_testing::PwmTree tree;  // only for a temporary directory
  const fs::path dev = tree.root() / "dev";
  fs::create_directories(dev);
  auto gpio = hardware::open_gpio(dev);
  ASSERT_FALSE(gpio.ok());
  EXPECT_EQ(gpio.error().plain(), "No GPIO character device found in " + dev.string());

  // Something named like a chip that is not one.
  std::ofstream(dev / "gpiochip0") << "not a device";
  // The name now passes the search, so the failure moves on to the device itself: the kernel
  // answers a device request on a regular file with ENOTTY.
  gpio = hardware::open_gpio(dev);
  ASSERT_FALSE(gpio.ok());
  EXPECT_EQ(gpio.error().plain(), "Cannot open GPIO character device");
  EXPECT_EQ(gpio.error().causes(), std::vector<std::string>{core::os_error_text(ENOTTY)});
}

TEST(LinuxGpio, ThisMachineHasNoPiController) {
  if (auto chip = hardware::testing::host_gpio_chip()) GTEST_SKIP() << *chip << " exists here";
  auto gpio = hardware::open_gpio();
  ASSERT_FALSE(gpio.ok());
  EXPECT_EQ(gpio.error().plain(), "No GPIO character device found in /dev");
}

TEST(FakeGpio, PinsAreTakenOnceAndReleasedWithTheLine) {
  // 28 pins are numbered 0 to 27, so 28 is the first one refused below.
  auto board = std::make_shared<hardware::testing::FakeGpioBoard>(28);
  hardware::testing::FakeGpioController gpio(board);

  auto input = gpio.input(17, Pull::up);
  ASSERT_TRUE(input.ok());
  EXPECT_EQ(board->pull_of(17), Pull::up);
  EXPECT_EQ((*input)->read().value(), Level::high);
  board->set_input(17, Level::low);
  EXPECT_EQ((*input)->read().value(), Level::low);

  auto again = gpio.output(17, Level::low);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().plain(), "GPIO 17 is already in use");
  EXPECT_EQ(gpio.input(28, Pull::none).error().plain(), "GPIO 28 does not exist");

  // Destroying the line gives the pin back and drops its pull. Without this step the output
  // request below would fail with "already in use".
  input.value().reset();
  EXPECT_FALSE(board->is_taken(17));
  EXPECT_FALSE(board->pull_of(17).has_value());

  auto output = gpio.output(17, Level::high);
  ASSERT_TRUE(output.ok());
  ASSERT_TRUE((*output)->write(Level::low).ok());
  // The history starts with the level passed to output(), before the first write.
  EXPECT_EQ(board->output_history(17), (std::vector<Level>{Level::high, Level::low}));
}

}  // namespace
