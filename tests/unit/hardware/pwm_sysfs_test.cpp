/*
 * Tests a PWM channel driven through sysfs files, from opening to release. A temporary tree of
 * plain files plays the kernel's part, so each write can be read back, even after the channel
 * object is gone. Opening exports the channel if it is missing and then brings its attributes to
 * the requested state; destroying the object switches the output off and unexports it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "hardware/pwm.h"
#include "pwm/pwm_tree.h"

namespace {

using namespace std::chrono_literals;

TEST(SysfsPwm, OpensInTheRequestedStateAndSwitchesOffOnRelease) {
  pwm_testing::PwmTree tree;
  tree.add_channel(0, 1);
  // Left over from an earlier run: enabled with some tone.
  std::ofstream(tree.chip_dir(0) / "pwm1/enable") << "1";
  std::ofstream(tree.chip_dir(0) / "pwm1/period") << "2272727";
  std::ofstream(tree.chip_dir(0) / "pwm1/polarity") << "inversed";

  auto pwm = hardware::open_sysfs_pwm(tree.chip_dir(0), 1, hardware::PwmState{}, 20ms);
  ASSERT_TRUE(pwm.ok()) << pwm.error().report();
  EXPECT_EQ(tree.read_channel(1, "enable"), "0");
  EXPECT_EQ(tree.read_channel(1, "period"), "1000000");
  EXPECT_EQ(tree.read_channel(1, "duty_cycle"), "0");
  EXPECT_EQ(tree.read_channel(1, "polarity"), "normal");
  EXPECT_EQ(tree.read(0, "export"), "");  // present already: not exported again

  // The period goes first, because the kernel refuses a duty cycle longer than the period. 1136363
  // ns is about 880 Hz (1,000,000,000 / 880), and 568181 is half of it.
  ASSERT_TRUE((*pwm)->set_period(1136363).ok());
  ASSERT_TRUE((*pwm)->set_duty_cycle(568181).ok());
  ASSERT_TRUE((*pwm)->set_enabled(true).ok());
  EXPECT_EQ(tree.read_channel(1, "period"), "1136363");
  EXPECT_EQ(tree.read_channel(1, "duty_cycle"), "568181");
  EXPECT_EQ(tree.read_channel(1, "enable"), "1");

  pwm.value().reset();
  EXPECT_EQ(tree.read_channel(1, "enable"), "0");
  EXPECT_EQ(tree.read(0, "unexport"), "1");
}

TEST(SysfsPwm, ExportsAMissingChannelAndFailsWhenItNeverAppears) {
  pwm_testing::PwmTree tree;
  auto pwm = hardware::open_sysfs_pwm(tree.chip_dir(0), 0, hardware::PwmState{}, 20ms);
  ASSERT_FALSE(pwm.ok());
  // The request was written, but nothing in a tree of plain files answers it by creating the
  // channel.
  EXPECT_EQ(tree.read(0, "export"), "0");
  EXPECT_EQ(pwm.error().plain(), "PWM channel 0 not available");
}

TEST(SysfsPwm, AFailingAttributeFailsTheOpening) {
  pwm_testing::PwmTree tree;
  tree.add_channel(0, 0);
  // The channel itself is present, so the opening gets past the export step and fails at this
  // attribute.
  tree.break_attribute(0, 0, "period");
  auto pwm = hardware::open_sysfs_pwm(tree.chip_dir(0), 0, hardware::PwmState{}, 20ms);
  ASSERT_FALSE(pwm.ok());
  EXPECT_NE(pwm.error().plain().find("period"), std::string::npos) << pwm.error().plain();
  EXPECT_EQ(tree.read_channel(0, "enable"), "0");
}

}  // namespace
