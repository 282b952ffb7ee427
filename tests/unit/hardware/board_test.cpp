/*
 * Checks how the board's model string is read and how it leads to the right PWM controller. The
 * model comes from the device tree or, failing that, from cpuinfo; it selects a PWM family, and
 * the family decides which platform device counts as the controller. The tests run against a
 * PwmTree, whose settings point the code at its own paths instead of the system's.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "hardware/pi_model.h"
#include "hardware/pwm.h"
#include "pwm/pwm_tree.h"

namespace {

using hardware::PwmFamily;

TEST(BoardModel, FamiliesOfKnownModels) {
  struct Case {
    const char* model;
    PwmFamily family;
  } cases[] = {
      {"Raspberry Pi 4 Model B Rev 1.4", PwmFamily::bcm2835},
      {"Raspberry Pi 400 Rev 1.0", PwmFamily::bcm2835},
      {"Raspberry Pi 3 Model B Plus Rev 1.3", PwmFamily::bcm2835},
      {"Raspberry Pi Zero 2 W Rev 1.0", PwmFamily::bcm2835},
      {"Raspberry Pi Model B Rev 2", PwmFamily::bcm2835},
      {"Raspberry Pi Compute Module 4 Rev 1.0", PwmFamily::bcm2835},
      {"Raspberry Pi 5 Model B Rev 1.0", PwmFamily::rp1},
      {"Raspberry Pi 500 Rev 1.0", PwmFamily::rp1},
      {"Raspberry Pi Compute Module 5 Rev 1.0", PwmFamily::rp1},
  };
  for (const auto& c : cases) {
    auto family = hardware::pwm_family_of(c.model);
    ASSERT_TRUE(family.ok()) << c.model;
    EXPECT_EQ(*family, c.family) << c.model;
  }
  // An unknown board is an error that quotes the model; no family is assumed for it.
  auto unknown = hardware::pwm_family_of("Generic x86 PC");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().plain(), "Unsupported board model: Generic x86 PC");
}

TEST(BoardModel, DeviceTreeFirstThenCpuinfo) {
  pwm_testing::PwmTree tree("Raspberry Pi 5 Model B Rev 1.0");
  auto settings = tree.settings();
  EXPECT_EQ(hardware::read_board_model(settings).value(), "Raspberry Pi 5 Model B Rev 1.0");

  // With the device tree file gone, the "Model" line of cpuinfo is used.
  std::filesystem::remove(settings.device_tree_model);
  std::ofstream(settings.cpuinfo) << "processor\t: 0\nRevision\t: c03114\nModel\t\t: Raspberry Pi 4 Model B Rev 1.4\n";
  EXPECT_EQ(hardware::read_board_model(settings).value(), "Raspberry Pi 4 Model B Rev 1.4");

  // Opening the file again truncates it, so the Pi 4 line is gone. The "model name" line that
  // remains must not be mistaken for "Model".
  std::ofstream(settings.cpuinfo) << "processor\t: 0\nmodel name\t: Intel\n";
  auto none = hardware::read_board_model(settings);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().plain(), "Cannot determine the Raspberry Pi model");
}

TEST(PwmController, FoundByTheModelsPlatformDevice) {
  {
    pwm_testing::PwmTree tree;  // Pi 4, pwmchip0 = fe20c000.pwm
    EXPECT_EQ(hardware::find_pwm_controller(tree.settings()).value(), tree.chip_dir(0));
  }
  {
    // A Pi 5 lists the RP1 block after other controllers.
    pwm_testing::PwmTree tree("Raspberry Pi 5 Model B Rev 1.0", "1f0009c000.pwm");
    // The right controller is chip 2 and the other is added first, so taking the first or
    // lowest-numbered chip would fail here.
    tree.add_chip(2, "1f00098000.pwm");
    EXPECT_EQ(hardware::find_pwm_controller(tree.settings()).value(), tree.chip_dir(2));
  }
  {
    // The Pi 4's model with only a Pi 5 controller present: nothing suitable.
    pwm_testing::PwmTree tree("Raspberry Pi 4 Model B Rev 1.4", "1f00098000.pwm");
    auto chip = hardware::find_pwm_controller(tree.settings());
    ASSERT_FALSE(chip.ok());
    EXPECT_NE(chip.error().plain().find("No PWM controller of the Raspberry Pi 4 Model B Rev 1.4"), std::string::npos);
  }
  {
    // An empty model ends the search with the model error, before controllers matter.
    pwm_testing::PwmTree tree("");
    EXPECT_EQ(hardware::find_pwm_controller(tree.settings()).error().plain(),
              "Cannot determine the Raspberry Pi model");
  }
}

}  // namespace
