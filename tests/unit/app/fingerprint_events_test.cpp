// A finger on the simulated R503 travels the whole road: worker, event broadcast, handler, the
// loopback server or the cache of this terminal, tone, session and the window's AppState.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/fingerprint_events.h"
#include "core/logging.h"
#include "support/terminal/rig.h"
#include "support/ui/harness.h"
#include "unit/auth/fingerprint/worker_harness.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using hardware::BuzzerPattern;
using terminal_test::Rig;
namespace fp = auth::fingerprint;

// Log target of the messages these tests read; matches_handled() counts only lines logged under
// it.
const std::string kRoot = "velko_time_terminal_client";

// One employee whose fingerprint is slot "7" of terminal T-01, the slot in which FingerPath stores
// finger 42.
std::vector<fake_server::SampleEmployee> staff_with_fingerprint() {
  return {{2, "Jonas Weber", "running", {{201, "fingerprint", "7", std::string("T-01"), "Finger"}}}};
}

// The members are destroyed in reverse order, so the capture, declared first, outlives the
// handler, the worker and the rig and takes what they log until the end.
class FingerPath {
 public:
  // The template and the setting are in place before the worker starts, and the handler is spawned
  // before a test can place a finger, so no match is broadcast ahead of it.
  explicit FingerPath(Rig::Options options) : rig(std::move(options)) {
    rig.ui->write("AppState", "fingerprint_available", true);
    worker.sim.set_template(7, 42);
    worker.start();
    EXPECT_TRUE(worker.wait_ready(capture));
    handler = spawn_fingerprint_event_task(worker.handle, rig.api_client, rig.database, rig.ui->main().as_weak(),
                                           rig.session, rig.buzzer.sender, terminal_test::kTerminalId);
    rig.run_for(20ms);
  }
  ~FingerPath() {
    // The source of the events stops before the thread that takes them.
    worker.stop();
    handler.stop();
  }
  // Places the finger until the handler has taken its match, then lifts it.
  void touch() {
    // Counted before the finger is placed, since the match may be handled at once. A second touch
    // starts from the count the first one left.
    const std::size_t before = matches_handled();
    worker.sim.place_finger(42);
    // An expectation rather than an assertion, so the finger is lifted even when no match came.
    // Several matches during one touch also end the wait.
    EXPECT_TRUE(rig.wait_until([&] { return matches_handled() > before; })) << "no match reached the handler";
    worker.sim.lift_finger();
  }
  // Counts matches let through and matches ignored alike, so touch() works whether or not the
  // fingerprint is offered; rfind(text, 0) == 0 tests for a beginning.
  std::size_t matches_handled() const {
    std::size_t n = 0;
    for (const auto& m : capture.messages(core::log::Level::info, kRoot)) {
      if (m.rfind("Fingerprint match event", 0) == 0 || m.rfind("Fingerprint event ignored", 0) == 0) ++n;
    }
    return n;
  }
  int screen() { return rig.ui->read("AppState", "current_screen").toInt(); }

  core::log::Capture capture;
  Rig rig;
  fp_test::WorkerHarness worker;
  core::OwnedThread handler;
};

TEST(FingerPath, AMatchIdentifiesAtTheServerWithItsSlot) {
  FingerPath path({.employees = staff_with_fingerprint()});
  // Left over from a started PIN entry; the login must empty it.
  path.rig.ui->write("AppState", "pin_input", "55");
  path.touch();
  // touch() returns at the log line of the match, which can come before the login is done, so the
  // screen is waited for.
  ASSERT_TRUE(path.rig.wait_until([&] { return path.screen() == 2; }));
  EXPECT_EQ(path.rig.ui->read("AppState", "user_name").toString(), "Jonas Weber");
  EXPECT_EQ(path.rig.ui->read("AppState", "work_state").toString(), "running");
  EXPECT_EQ(path.rig.ui->read("AppState", "pin_input").toString(), "");
  EXPECT_EQ(path.rig.session->snapshot().current_user_id, "2");
  EXPECT_EQ(path.rig.tones(), std::vector{BuzzerPattern::Success});
  const auto requests = path.rig.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, R"({"type":"fingerprint","identifier":"7","terminal_id":"T-01"})");
  EXPECT_TRUE(path.capture.contains("Fingerprint match event: slot 7"));
}

TEST(FingerPath, OfflineOnlyThisTerminalsFingerprintsMatch) {
  FingerPath path({.server_reachable = false});
  path.rig.cache_employee(2, "Jonas Weber", "paused");
  // The same slot number at another terminal belongs to another sensor, so it must not identify
  // anyone here.
  path.rig.cache_method(201, 2, "fingerprint", "7", "T-99");
  path.touch();
  // The tone marks the end of the refused attempt. Asking for it also takes it, so the comparison
  // further down sees the second touch alone.
  ASSERT_TRUE(path.rig.wait_until([&] { return !path.rig.tones().empty(); }));
  EXPECT_EQ(path.screen(), 0);
  EXPECT_FALSE(path.rig.session->snapshot().current_user_id);
  EXPECT_FALSE(path.capture.messages(core::log::Level::error, kRoot).empty());

  // Added while the handler runs: the cache is consulted again for the next match.
  path.rig.cache_method(202, 2, "fingerprint", "7", "T-01");
  path.touch();
  ASSERT_TRUE(path.rig.wait_until([&] { return path.screen() == 2; }));
  EXPECT_EQ(path.rig.ui->read("AppState", "user_name").toString(), "Jonas Weber");
  EXPECT_EQ(path.rig.ui->read("AppState", "work_state").toString(), "paused");
  EXPECT_EQ(path.rig.tones(), std::vector{BuzzerPattern::Success});
  EXPECT_TRUE(path.capture.contains("Offline fingerprint auth for Jonas Weber"));
}

TEST(FingerPath, NotOfferedMatchesAreIgnored) {
  FingerPath path({.employees = staff_with_fingerprint()});
  // Switched off after the handler was spawned, so the value at the time of the match must decide.
  path.rig.ui->write("AppState", "fingerprint_available", false);
  path.touch();
  ASSERT_TRUE(path.rig.wait_until(
      [&] { return path.capture.contains("Fingerprint event ignored - fingerprint is disabled in settings"); }));
  EXPECT_EQ(path.rig.server.request_count(), 0u);
  EXPECT_TRUE(path.rig.tones().empty());
}

// Enrolment events are logged and sounded; nothing else happens.
TEST(FingerprintEvents, EnrolmentResultsAndErrors) {
  Rig rig({.with_ui = false});
  // No window, worker or channel: each event is handled on the test's own thread, so nothing has
  // to be waited for.
  FingerprintEvents handler{rig.api_client, rig.database, {}, rig.session, rig.buzzer.sender, "T-01", nullptr};
  core::log::Capture capture;
  handle_fingerprint_event(handler, fp::EnrollProgress{4});
  handle_fingerprint_event(handler, fp::EnrollComplete{std::nullopt, 12, true});
  handle_fingerprint_event(handler, fp::EnrollComplete{std::nullopt, 0, false});
  handle_fingerprint_event(handler, fp::EnrollComplete{std::string("Sensor \"voll\""), 0, false});
  handle_fingerprint_event(handler, fp::Error{"Kommunikationsfehler"});
  EXPECT_EQ(capture.messages(core::log::Level::info, kRoot),
            (std::vector<std::string>{"Enrollment progress: Processing2", "Enrollment complete: slot 12"}));
  EXPECT_EQ(capture.messages(core::log::Level::error, kRoot),
            (std::vector<std::string>{"Enrollment failed: None", R"(Enrollment failed: Some("Sensor \"voll\""))",
                                      "Fingerprint error: Kommunikationsfehler"}));
  // Three error lines but two Error tones: one of the failures is logged without a sound.
  EXPECT_EQ(rig.tones(), (std::vector{BuzzerPattern::Success, BuzzerPattern::Error, BuzzerPattern::Error}));
}

TEST(FingerprintEvents, ALaggingHandlerSaysHowManyItLostThenEndsWithTheChannel) {
  Rig rig({.with_ui = false});
  FingerprintEvents handler{rig.api_client, rig.database, {}, rig.session, rig.buzzer.sender, "T-01", nullptr};
  auto [sender, receiver] = core::make_broadcast<fp::FingerprintEvent>(fp::kEventCapacity);
  // Nobody reads yet, so of 40 events the channel keeps the newest 32 and the first 8 are lost.
  for (int i = 0; i < 40; ++i) sender.send(fp::EnrollProgress{0});
  // Closes the channel; without this the task below would wait for further events and never
  // return.
  sender.reset();
  core::log::Capture capture;
  fingerprint_event_task(receiver, handler, {});
  EXPECT_EQ(capture.messages(core::log::Level::warn, kRoot),
            std::vector<std::string>{"Fingerprint event handler lagged 8 events"});
  const auto info = capture.messages(core::log::Level::info, kRoot);
  // The started and closed lines and one progress line for each of the 32 events kept; the lag is
  // a warning and not counted here.
  ASSERT_EQ(info.size(), 2u + 32u);
  EXPECT_EQ(info.front(), "Fingerprint event handler started");
  EXPECT_EQ(info.back(), "Fingerprint event channel closed");
}

}  // namespace
}  // namespace app
