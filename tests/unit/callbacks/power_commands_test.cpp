// Reboot and power-off against a stub systemctl first on PATH: called once, half a second after the
// request, with its one argument; waited for, and logged when it cannot start or fails.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "callbacks/confirm_action.h"
#include "callbacks/job_runner.h"
#include "callbacks/power_commands.h"
#include "core/logging.h"
#include "hardware/buzzer.h"
#include "support/stubs/command_stubs.h"
#include "ui/app_state.h"

namespace callbacks {
namespace {

using namespace std::chrono_literals;
using stubs::CommandStubs;
using Clock = std::chrono::steady_clock;

// The log target whose lines the tests compare, level by level.
constexpr const char* kTarget = "velko_time_terminal_client::callbacks";

// Adds every call's arguments to "calls", then exits with the status in the file "status" (0
// without it).
void add_systemctl(CommandStubs& stubs) {
  const std::string dir = stubs.dir().string();
  // "$*" joins the arguments with blanks and echo ends the line, so a file holding exactly
  // "reboot\n" proves one call with one argument. The call is noted before the status is looked
  // up, so failing calls are recorded too.
  stubs.add("systemctl", "echo \"$*\" >> '" + dir + "/calls'\nif [ -f '" + dir +
                             "/status' ]; then exit \"$(/bin/cat '" + dir + "/status')\"; fi\nexit 0");
}

class PowerCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    add_systemctl(stubs_);
    channel_ = hardware::make_buzzer_channel();
  }

  // Waits for the job threads to end; true when they did.
  bool settle() {
    for (int i = 0; i < 300; ++i) {
      // Relies on start() dropping jobs that have ended: a count of 1 means that nothing but the
      // probe just started is left. An ended probe goes the same way in the next round. 300 rounds
      // of 10 ms give up after about three seconds.
      jobs_.start("probe", [](std::stop_token) {});
      if (jobs_.size() == 1) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // Takes what is queued and returns at once, so each call covers the time since the one before.
  std::vector<hardware::BuzzerPattern> tones() {
    std::vector<hardware::BuzzerPattern> out;
    while (auto tone = channel_.receiver.try_recv()) out.push_back(*tone);
    return out;
  }

  // Declared before jobs_ and so destroyed after it: the stub directory is still there while the
  // job runner is taken down.
  CommandStubs stubs_;
  hardware::BuzzerChannel channel_;
  JobRunner jobs_;
};

TEST_F(PowerCommandsTest, RebootAndPowerOffCallSystemctlOnceAfterHalfASecond) {
  struct Case {
    void (*handler)(hardware::BuzzerSender, JobRunner&);
    const char* line;
    const char* calls;
  };
  // The power-off handler's systemctl argument is "poweroff", although its name and log line speak
  // of shutting down.
  const Case cases[] = {{on_reboot, "Rebooting system", "reboot\n"},
                        {on_shutdown, "Shutting down system", "poweroff\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Each handler gets its own stub directory, so "calls" does not exist yet when the second one
    // is tried.
    CommandStubs stubs;
    add_systemctl(stubs);
    core::log::Capture capture;
    const auto asked = Clock::now();
    c.handler(channel_.sender, jobs_);
    EXPECT_LT(Clock::now() - asked, 100ms) << "the handler does not wait";
    EXPECT_EQ(tones(), std::vector<hardware::BuzzerPattern>{hardware::BuzzerPattern::Click});
    EXPECT_EQ(capture.messages(core::log::Level::info, kTarget), std::vector<std::string>{c.line});
    // The handler may have used up to 100 ms before this sleep, so the check below comes at about
    // 450 ms at the latest, still ahead of the 500 ms delay. A longer sleep would make it race
    // with the call.
    std::this_thread::sleep_for(350ms);
    // A missing file reads as nullopt, which differs from an empty one: the stub has not run at
    // all.
    EXPECT_EQ(stubs.read_file("calls"), std::nullopt) << "not before the delay";
    ASSERT_TRUE(settle());
    // Measured after settle(), when the job and with it the systemctl call are over. Together with
    // the check at 350 ms this brackets the delay from both sides.
    EXPECT_GE(Clock::now() - asked, 500ms);
    EXPECT_EQ(stubs.read_file("calls"), c.calls);
    EXPECT_TRUE(capture.messages(core::log::Level::error, kTarget).empty());
  }
}

TEST_F(PowerCommandsTest, AFailingOrMissingSystemctlIsLogged) {
  {
    core::log::Capture capture;
    // Makes the stub exit with 1 after it has noted its call, so the test sees both the call and
    // the logged failure.
    stubs_.write_file("status", "1");
    on_reboot(channel_.sender, jobs_);
    ASSERT_TRUE(settle());
    EXPECT_EQ(stubs_.read_file("calls"), "reboot\n");
    EXPECT_EQ(capture.messages(core::log::Level::error, kTarget),
              std::vector<std::string>{"systemctl reboot failed with exit code 1"});
  }
  {
    core::log::Capture capture;
    stubs_.remove("systemctl");
    on_shutdown(channel_.sender, jobs_);
    ASSERT_TRUE(settle());
    const auto errors = capture.messages(core::log::Level::error, kTarget);
    ASSERT_EQ(errors.size(), 1u);
    // A prefix test; the system's reason for the failed start follows it and is not compared.
    EXPECT_EQ(errors[0].rfind("Failed to run systemctl poweroff: ", 0), 0u) << errors[0];
  }
}

TEST_F(PowerCommandsTest, ConfirmedRebootAndShutdownClickLogAndCallSystemctl) {
  ui::AppState state(nullptr);
  ConfirmActions actions;
  // The actions start the command directly instead of calling on_reboot and on_shutdown, which
  // click and log themselves. on_confirm_action already does both, so using the handlers would
  // double the tone and add a second info line.
  actions.reboot = [&] { start_power_command(jobs_, "reboot"); };
  actions.shutdown = [&] { start_power_command(jobs_, "poweroff"); };
  core::log::Capture capture;
  state.set_confirm_action(QStringLiteral("shutdown"));
  on_confirm_action(state, channel_.sender, actions);
  EXPECT_EQ(state.confirm_action(), QString());
  // Lets the power-off finish before the reboot is confirmed. With both jobs pending, the order of
  // the lines in "calls" would not be fixed.
  ASSERT_TRUE(settle());
  state.set_confirm_action(QStringLiteral("reboot"));
  on_confirm_action(state, channel_.sender, actions);
  ASSERT_TRUE(settle());
  EXPECT_EQ(stubs_.read_file("calls"), "poweroff\nreboot\n");
  EXPECT_EQ(tones(),
            (std::vector<hardware::BuzzerPattern>{hardware::BuzzerPattern::Click, hardware::BuzzerPattern::Click}));
  EXPECT_EQ(capture.messages(core::log::Level::info, kTarget),
            (std::vector<std::string>{"Confirmed: shutting down system", "Confirmed: rebooting system"}));
}

// Ids are compared exactly: "Reboot" with a capital and "reboot " with a trailing blank match
// nothing, run nothing and end in a warning that quotes them as they came. Only the actions note
// themselves in ran, so no command is started here.
TEST(ConfirmActionTest, EachIdRunsItsOwnActionAndEveryConfirmationEmptiesTheId) {
  ui::AppState state(nullptr);
  auto channel = hardware::make_buzzer_channel();
  std::vector<std::string> ran;
  ConfirmActions actions;
  actions.clear_fingerprints = [&] { ran.push_back("clear"); };
  actions.reboot = [&] { ran.push_back("reboot"); };
  actions.shutdown = [&] { ran.push_back("shutdown"); };
  actions.register_key = [&] { ran.push_back("register"); };
  actions.start_support = [&] { ran.push_back("start"); };
  actions.stop_support = [&] { ran.push_back("stop"); };
  struct Case {
    const char* id;
    const char* action;  // nullptr: none runs
    // At most one of info and warning is set: a known id gives an info line and no warning, an
    // unknown id the reverse.
    const char* info;
    const char* warning;
  };
  const Case cases[] = {
      {"clear-fingerprints", "clear", "Confirmed: clearing all fingerprints", nullptr},
      {"register-key", "register", "Confirmed: registering support key", nullptr},
      {"start-support", "start", "Confirmed: starting remote support tunnel", nullptr},
      {"stop-support", "stop", "Confirmed: stopping remote support tunnel", nullptr},
      {"Reboot", nullptr, nullptr, "Unknown confirm action: Reboot"},
      {"reboot ", nullptr, nullptr, "Unknown confirm action: reboot "},
      {"", nullptr, nullptr, "Unknown confirm action: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    core::log::Capture capture;
    ran.clear();
    state.set_confirm_action(QString::fromUtf8(c.id));
    on_confirm_action(state, channel.sender, actions);
    // Holds for unknown ids as well, so a wrong id does not linger until the next confirmation.
    EXPECT_EQ(state.confirm_action(), QString());
    // The whole list is compared, so a second action run by the same id would be noticed, not just
    // a wrong one.
    EXPECT_EQ(ran, c.action ? std::vector<std::string>{c.action} : std::vector<std::string>{});
    EXPECT_EQ(capture.messages(core::log::Level::info, kTarget),
              c.info ? std::vector<std::string>{c.info} : std::vector<std::string>{});
    EXPECT_EQ(capture.messages(core::log::Level::warn, kTarget),
              c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
    EXPECT_FALSE(channel.receiver.try_recv().has_value()) << "only reboot and shutdown click";
  }
}

}  // namespace
}  // namespace callbacks
