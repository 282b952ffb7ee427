// Erasing every fingerprint on the simulated sensor: only after the confirmation, directly on the
// line when no worker runs, through the worker when it does (also while an enrolment keeps it
// busy, without the caller waiting), and the log lines and tones of each outcome.
#include <gtest/gtest.h>
#include <QQuickItem>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "auth/fingerprint/packet.h"
#include "callbacks/confirm_action.h"
#include "callbacks/fingerprint_erase.h"
#include "callbacks/job_runner.h"
#include "core/logging.h"
#include "hardware/buzzer.h"
#include "support/ui/harness.h"
#include "ui/app_state.h"
#include "unit/auth/fingerprint/worker_harness.h"

namespace callbacks {
namespace {

using namespace std::chrono_literals;
using auth::fingerprint::instruction::kEmpty;
using auth::fingerprint::instruction::kGenImg;
using fp_test::eventually;
using Clock = std::chrono::steady_clock;
using Tones = std::vector<hardware::BuzzerPattern>;

// The log target every capture here is filtered by. The tests compare whole lists of its lines, so
// an extra line fails them as surely as a missing one.
constexpr const char* kCallbacks = "velko_time_terminal_client::callbacks";

class FingerprintEraseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    channel_ = hardware::make_buzzer_channel();
    hardware_.fingerprint_baud = 57600;
  }

  // Empties the channel without blocking, so a call returns just the tones played since the call
  // before. Comparing the result with a one-element list therefore also rules out a second tone.
  Tones tones() {
    Tones out;
    while (auto tone = channel_.receiver.try_recv()) out.push_back(*tone);
    return out;
  }

  hardware::BuzzerChannel channel_;
  config::HardwareSettings hardware_;
  JobRunner jobs_;
};

TEST_F(FingerprintEraseTest, TheTabOnlyAsksAndTheConfirmationErasesOnTheLine) {
  fp_test::R503Simulator sim;
  sim.set_template(3, 7);
  sim.set_template(150, 9);
  // With no worker passed, this path is the only way to the sensor: the erase opens the
  // simulator's end of the line by itself.
  hardware_.fingerprint_uart = sim.slave_path();
  auto harness = ui::testing::Harness::start();
  ASSERT_NE(harness, nullptr);
  ui::AppState* state = harness->main().app_state_global();
  state->set_current_screen(ui::Screen::none);
  state->on_action_confirmed([&] {
    ConfirmActions actions;
    // Calls erase_fingerprints and not on_clear_fingerprints, since the latter logs "Admin
    // requested to clear all fingerprints" as well. The confirmed path has its own "Confirmed:"
    // line, and the list compared at the end holds just two lines.
    actions.clear_fingerprints = [&] { erase_fingerprints(hardware_, std::nullopt, channel_.sender, jobs_); };
    on_confirm_action(*state, channel_.sender, actions);
  });
  QObject* tab = harness->create_qml(QStringLiteral("AdminFingerprintsTab { x: 240; y: 64; width: 784; height: 536 }"));
  ASSERT_NE(tab, nullptr);
  harness->settle();
  auto* button = tab->findChild<QQuickItem*>(QStringLiteral("clear_all_button"));
  ASSERT_NE(button, nullptr);

  core::log::Capture capture;
  // The point is in the button's own coordinates and has to be mapped, because the tab sits at
  // 240, 64 in the scene.
  harness->click(button->mapToScene({160, 26}).toPoint());
  EXPECT_EQ(state->confirm_action(), QStringLiteral("clear-fingerprints"));
  EXPECT_EQ(sim.count(kEmpty), 0u) << "nothing is erased before the confirmation";
  EXPECT_EQ(sim.template_count(), 2u);

  state->set_confirm_visible(false);  // what the dialog's confirm button does, then:
  state->action_confirmed();
  // Checked without waiting: when no worker runs, the erase is finished by the time
  // action_confirmed() returns.
  EXPECT_EQ(sim.count(kEmpty), 1u);
  EXPECT_EQ(sim.template_count(), 0u);
  EXPECT_EQ(state->confirm_action(), QString());
  EXPECT_EQ(tones(), Tones{hardware::BuzzerPattern::Success});
  EXPECT_EQ(capture.messages(core::log::Level::info, kCallbacks),
            (std::vector<std::string>{"Confirmed: clearing all fingerprints", "All fingerprints cleared from sensor"}));
}

TEST_F(FingerprintEraseTest, AMissingDeviceOrARefusalIsLoggedWithTheErrorTone) {
  {
    core::log::Capture capture;
    hardware_.fingerprint_uart = "/dev/no-such-sensor";
    on_clear_fingerprints(hardware_, std::nullopt, channel_.sender, jobs_);
    EXPECT_EQ(tones(), Tones{hardware::BuzzerPattern::Error});
    const auto warnings = capture.messages(core::log::Level::warn, kCallbacks);
    ASSERT_EQ(warnings.size(), 1u);
    // rfind with position 0 can match at the start alone, so this is a prefix test; the reason
    // that follows the prefix is left open.
    EXPECT_EQ(warnings[0].rfind("Could not initialize fingerprint reader: ", 0), 0u) << warnings[0];
    EXPECT_EQ(capture.messages(core::log::Level::info, kCallbacks),
              std::vector<std::string>{"Admin requested to clear all fingerprints"});
  }
  {
    core::log::Capture capture;
    fp_test::R503Simulator sim;
    // The simulator answers the erase with this code, which must come back in the logged text. The
    // single kEmpty counted below shows that a refusal is not tried again.
    sim.set_reply(kEmpty, 0x11);
    hardware_.fingerprint_uart = sim.slave_path();
    on_clear_fingerprints(hardware_, std::nullopt, channel_.sender, jobs_);
    EXPECT_EQ(sim.count(kEmpty), 1u);
    EXPECT_EQ(tones(), Tones{hardware::BuzzerPattern::Error});
    EXPECT_EQ(capture.messages(core::log::Level::error, kCallbacks),
              std::vector<std::string>{"Failed to clear fingerprints: Empty library failed: 0x11"});
  }
}

TEST_F(FingerprintEraseTest, ARunningWorkerErasesBetweenItsExchangesAndTheCallerNeverWaits) {
  fp_test::WorkerHarness worker;
  worker.sim.set_template(12, 4);
  auto timing = fp_test::fast_worker();
  // Has to be well above the 100 ms allowed to the caller and the 1000 ms checked at the end; with
  // a short limit the enrolment could be over before the erase was even requested.
  timing.finger_limit = 1500ms;  // an enrolment that waits this long for a finger
  core::log::Capture capture;
  worker.start(timing);
  ASSERT_TRUE(worker.wait_ready(capture));
  ASSERT_TRUE(worker.commands.send(auth::fingerprint::Enroll{"Anna", 5}));
  // The first image request proves that the enrolment has taken hold of the worker. Without this
  // wait the erase could be handled first and the timing checks would say nothing.
  ASSERT_TRUE(eventually([&] { return worker.sim.count(kGenImg) > 0; }));

  ui::AppState state(nullptr);
  ConfirmActions actions;
  actions.clear_fingerprints = [&] {
    // hardware_ is not pointed at the simulator in this test, so a kEmpty counted there must have
    // come through the worker.
    erase_fingerprints(hardware_, std::optional<auth::fingerprint::FingerprintWorker>(worker.handle), channel_.sender,
                       jobs_);
  };
  state.set_confirm_action(QStringLiteral("clear-fingerprints"));
  const auto asked = Clock::now();
  on_confirm_action(state, channel_.sender, actions);
  EXPECT_LT(Clock::now() - asked, 100ms) << "the enrolment holds the worker; the UI goes on";
  EXPECT_EQ(worker.sim.count(kEmpty), 0u);
  EXPECT_TRUE(tones().empty());

  // Polls for longer than the 1500 ms finger limit, as the erase gets its turn only after that.
  ASSERT_TRUE(eventually([&] { return worker.sim.count(kEmpty) == 1; }, 5000ms));
  EXPECT_EQ(worker.sim.template_count(), 0u);
  ASSERT_TRUE(eventually([&] { return capture.contains("All fingerprints cleared from sensor"); }));
  EXPECT_EQ(tones(), Tones{hardware::BuzzerPattern::Success});
  // The erase waited for the enrolment to give up on its finger.
  EXPECT_TRUE(capture.contains("Timeout waiting for finger"));
  // The bound is 1000 ms and not 1500 ms because the limit was already running when the clock was
  // read: the enrolment had sent its first image request before.
  EXPECT_GE(Clock::now() - asked, 1000ms);
  worker.stop();
}

TEST_F(FingerprintEraseTest, AWorkerThatHasEndedLeavesTheLineToADirectErase) {
  fp_test::WorkerHarness worker;
  worker.start();
  worker.stop();  // its command channel is closed now
  fp_test::R503Simulator sim;
  // A second simulator, apart from the one the worker used. A kEmpty counted on it can only have
  // come from a direct erase over the configured line.
  hardware_.fingerprint_uart = sim.slave_path();
  on_clear_fingerprints(hardware_, std::optional<auth::fingerprint::FingerprintWorker>(worker.handle), channel_.sender,
                        jobs_);
  EXPECT_EQ(sim.count(kEmpty), 1u);
  EXPECT_EQ(tones(), Tones{hardware::BuzzerPattern::Success});
}

}  // namespace
}  // namespace callbacks
