/*
 * Checks the buzzer from pin mapping up to its thread. A pattern is a series of tones and pauses;
 * each tone writes duty cycle, period and enable to a PWM output, waits, and switches the output
 * off. The waiting is a function handed to the Buzzer, so the tests record durations instead of
 * sleeping. Some tests read the values back from a PWM file tree, others log calls on a recording
 * PWM that can be told to fail, and the last feeds patterns through the channel.
 */
#include <gtest/gtest.h>

#include "core/logging.h"
#include "hardware/buzzer.h"
#include "pwm/pwm_tree.h"
#include "pwm/recording_pwm.h"

namespace {

using namespace std::chrono_literals;
using hardware::BuzzerPattern;
using std::chrono::duration_cast;
using std::chrono::milliseconds;

const std::string kBuzzerTarget = "velko_time_terminal_client::hardware::buzzer";

TEST(BuzzerPins, OnlyThePwmPinsMapToAChannel) {
  EXPECT_EQ(hardware::pwm_channel_for_pin(12).value(), 0);
  EXPECT_EQ(hardware::pwm_channel_for_pin(18).value(), 0);
  EXPECT_EQ(hardware::pwm_channel_for_pin(13).value(), 1);
  EXPECT_EQ(hardware::pwm_channel_for_pin(19).value(), 1);
  for (std::uint8_t pin : {0, 17, 20, 255}) {
    auto channel = hardware::pwm_channel_for_pin(pin);
    ASSERT_FALSE(channel.ok()) << int(pin);
    EXPECT_EQ(channel.error().plain(), "GPIO " + std::to_string(pin) + " does not support hardware PWM");
  }
}

// What the PWM files held whenever the buzzer waited.
struct Step {
  long long ms;
  std::string period, duty, enable;
  bool operator==(const Step&) const = default;
};
// Lets GoogleTest print a readable step when the comparison of two lists fails.
std::ostream& operator<<(std::ostream& os, const Step& s) {
  return os << "{" << s.ms << "ms " << s.period << "/" << s.duty << " en=" << s.enable << "}";
}

// The period is 1,000,000,000 ns divided by the frequency, with the fraction cut off, and the duty
// cycle is half of that, cut off again: 880 Hz gives 1136363 and 568181. A pause keeps both values
// and only has enable at 0.
TEST(BuzzerPatterns, WritesReadBackFromThePwmTree) {
  struct Case {
    BuzzerPattern pattern;
    std::vector<Step> steps;
  } cases[] = {
      {BuzzerPattern::Success,
       {{100, "1136363", "568181", "1"},
        {50, "1136363", "568181", "0"},
        {100, "902527", "451263", "1"},
        {50, "902527", "451263", "0"},
        {150, "758725", "379362", "1"}}},
      {BuzzerPattern::Error,
       {{200, "2272727", "1136363", "1"}, {100, "2272727", "1136363", "0"}, {300, "3030303", "1515151", "1"}}},
      {BuzzerPattern::Click, {{20, "1000000", "500000", "1"}}},
  };
  for (const auto& c : cases) {
    pwm_testing::PwmTree tree;
    tree.add_channel(0, 0);
    auto pwm = hardware::open_sysfs_pwm(tree.chip_dir(0), 0, hardware::PwmState{}, 20ms);
    ASSERT_TRUE(pwm.ok());
    std::vector<Step> steps;
    // Called in place of a real sleep, so each entry is a snapshot of the files at the moment a
    // tone or pause would be lasting.
    hardware::Buzzer buzzer(std::move(*pwm), 18, [&](std::chrono::nanoseconds d) {
      steps.push_back({duration_cast<milliseconds>(d).count(), tree.read_channel(0, "period"),
                       tree.read_channel(0, "duty_cycle"), tree.read_channel(0, "enable")});
    });
    buzzer.play(c.pattern);
    EXPECT_EQ(steps, c.steps) << int(c.pattern);
    EXPECT_EQ(tree.read_channel(0, "enable"), "0") << "no silence after the last tone, but the output is off";
  }
}

// The log must be declared before the buzzer, because members are initialised in that order and
// the buzzer's initialiser uses it. The PWM and the sleep function share one log, which puts
// writes and waits into a single sequence.
struct Recorded {
  std::shared_ptr<pwm_testing::RecordingPwm::Log> log = std::make_shared<pwm_testing::RecordingPwm::Log>();
  std::unique_ptr<hardware::Buzzer> buzzer = std::make_unique<hardware::Buzzer>(
      std::make_unique<pwm_testing::RecordingPwm>(log), 18, [log = log](std::chrono::nanoseconds d) {
        std::lock_guard lock(log->mutex);
        log->calls.push_back("sleep " + std::to_string(duration_cast<milliseconds>(d).count()));
      });
};

// The duty cycle goes to 0 first because the kernel refuses a period shorter than the current duty
// cycle: after a tone with duty 1515151, period 1136363 could not be set directly. The 0 Hz row
// expects a period of 0 rather than a division by zero.
TEST(BuzzerTone, SettingsInOrderAndHalfDuty) {
  struct Case {
    double hz;
    std::vector<std::string> calls;
  } cases[] = {
      {880, {"duty 0", "period 1136363", "duty 568181", "enable 1", "sleep 100", "enable 0"}},
      {1108, {"duty 0", "period 902527", "duty 451263", "enable 1", "sleep 100", "enable 0"}},
      {440, {"duty 0", "period 2272727", "duty 1136363", "enable 1", "sleep 100", "enable 0"}},
      {1000, {"duty 0", "period 1000000", "duty 500000", "enable 1", "sleep 100", "enable 0"}},
      {0, {"duty 0", "period 0", "duty 0", "enable 1", "sleep 100", "enable 0"}},
  };
  for (const auto& c : cases) {
    Recorded r;
    r.buzzer->play_tone(c.hz, 100ms);
    EXPECT_EQ(r.log->snapshot(), c.calls) << c.hz;
  }
}

// Once the period, the duty cycle or the enabling fails, the tone is given up without its wait,
// but "enable 0" is still written. Only the initial "duty 0" may fail silently, and the tone then
// plays as usual.
TEST(BuzzerTone, AFailedWriteIsLoggedAndNeverLeavesTheOutputOn) {
  struct Case {
    std::vector<std::string> fail;
    std::vector<std::string> calls;
    std::string warning;  // empty: none
  } cases[] = {
      // Clearing the duty cycle first may fail without consequence.
      {{"duty 0"}, {"duty 0", "period 1000000", "duty 500000", "enable 1", "sleep 20", "enable 0"}, ""},
      {{"period"}, {"duty 0", "period 1000000", "enable 0"}, "injected failure of period 1000000"},
      {{"duty 500000"}, {"duty 0", "period 1000000", "duty 500000", "enable 0"}, "injected failure of duty 500000"},
      {{"enable 1"},
       {"duty 0", "period 1000000", "duty 500000", "enable 1", "enable 0"},
       "injected failure of enable 1"},
      // Switching off after the tone fails once: tried again.
      {{"enable 0"},
       {"duty 0", "period 1000000", "duty 500000", "enable 1", "sleep 20", "enable 0", "enable 0"},
       "injected failure of enable 0"},
  };
  for (const auto& c : cases) {
    core::log::Capture capture;
    Recorded r;
    r.log->fail = c.fail;
    r.buzzer->play(BuzzerPattern::Click);
    EXPECT_EQ(r.log->snapshot(), c.calls) << c.fail.front();
    // Looks at the output's final state as well as the calls, which matters most for the row where
    // the first "enable 0" fails.
    EXPECT_FALSE(r.log->enabled) << c.fail.front();
    const auto warnings = capture.messages(core::log::Level::warn, kBuzzerTarget);
    if (c.warning.empty()) {
      EXPECT_TRUE(warnings.empty()) << c.fail.front();
    } else {
      EXPECT_EQ(warnings, std::vector<std::string>{"Failed to play tone: " + c.warning});
    }
  }
}

// The first tone fails at its period, so its own 200 ms wait is missing, but the 100 ms pause and
// the second tone still follow.
TEST(BuzzerTone, AFailedToneDoesNotShortenThePattern) {
  Recorded r;
  r.log->fail = {"period 2272727"};
  r.buzzer->play(BuzzerPattern::Error);
  EXPECT_EQ(r.log->snapshot(),
            (std::vector<std::string>{"duty 0", "period 2272727", "enable 0", "sleep 100", "duty 0", "period 3030303",
                                      "duty 1515151", "enable 1", "sleep 300", "enable 0"}));
}

TEST(BuzzerThread, PlaysABurstInOrderAndReleasesTheBuzzerWhenTheSendersAreGone) {
  core::log::Capture capture;
  Recorded r;
  auto log = r.log;
  auto [sender, receiver] = hardware::make_buzzer_channel();
  EXPECT_TRUE(sender.send(BuzzerPattern::Success));
  EXPECT_TRUE(sender.send(BuzzerPattern::Success));
  EXPECT_TRUE(sender.send(BuzzerPattern::Click));
  { auto gone = std::move(sender); }

  // Runs on the test's own thread. All three patterns are queued and the only sender is already
  // destroyed, so the function plays what is left in the queue and then returns; with a sender
  // still alive it would go on waiting.
  hardware::buzzer_thread(std::move(r.buzzer), std::move(receiver));

  std::vector<std::string> sleeps;
  for (const auto& call : log->snapshot()) {
    // Periods and waits are enough to tell the tones apart and show their order; the remaining
    // writes are covered above.
    if (call.starts_with("sleep") || call.starts_with("period")) sleeps.push_back(call);
  }
  const std::vector<std::string> success = {"period 1136363", "sleep 100", "sleep 50",      "period 902527",
                                            "sleep 100",      "sleep 50",  "period 758725", "sleep 150"};
  // Two equal patterns in a row must both play in full, not be merged into one.
  std::vector<std::string> expected = success;
  expected.insert(expected.end(), success.begin(), success.end());
  expected.insert(expected.end(), {"period 1000000", "sleep 20"});
  EXPECT_EQ(sleeps, expected);
  // The buzzer was moved into the function, so its PWM must be released by the time that returns,
  // after the last write.
  EXPECT_EQ(log->snapshot().back(), "release");
  EXPECT_EQ(capture.messages(core::log::Level::info, "velko_time_terminal_client"),
            std::vector<std::string>{"Buzzer thread started"});
}

}  // namespace
