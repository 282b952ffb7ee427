// The session time-out and the initial sync.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/background_tasks.h"
#include "core/logging.h"
#include "support/terminal/rig.h"
#include "support/ui/harness.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using Clock = session::SessionState::Clock;
using terminal_test::Rig;

const std::string kRoot = "velko_time_terminal_client";

// Writes only the UI globals and leaves the session alone, so a test sets screen and session
// independently. The `work_time` value is a marker that the return to idle must not touch.
void show_employee(Rig& rig) {
  rig.ui->write("AppState", "current_screen", 2);
  rig.ui->write("AppState", "user_name", "Anna Becker");
  rig.ui->write("AppState", "work_state", "running");
  rig.ui->write("AppState", "work_time", "kept");
  rig.ui->write("AppState", "pin_input", "12");
}

TEST(SessionTimeout, ClearsAtTheTimeOutInWholeSecondsNotASecondEarlier) {
  Rig rig;
  const auto now = Clock::now();
  struct Case {
    Clock::duration idle;
    bool cleared;
  };
  // Idle time counts in whole seconds: 4999 ms is 4 and stays below the limit, while 5999 ms is 5
  // and reaches it. The case of -3 s puts the last activity in the future, which must not pass for
  // a long idle time.
  for (const Case c : {Case{4999ms, false}, Case{5s, true}, Case{5999ms, true}, Case{-3s, false}}) {
    // The session is begun anew for each case because a successful clear removes it. Using one
    // `now` for both calls makes the idle time exact.
    rig.session->begin("1", now - c.idle);
    EXPECT_EQ(rig.session->clear_if_idle_for(5s, now).has_value(), c.cleared) << c.idle.count();
  }
  rig.session->clear();
  EXPECT_FALSE(rig.session->clear_if_idle_for(0s).has_value()) << "no session, nothing to time out";
}

TEST(SessionTimeout, ReturnsToIdleAndEmptiesTheEmployeeAndThePin) {
  Rig rig;
  show_employee(rig);
  // Backdating the last activity reaches the limit without a real wait of 30 seconds.
  rig.session->begin("1", Clock::now() - 30s);
  core::log::Capture capture;
  ASSERT_TRUE(check_session_timeout(rig.session, rig.ui->main().as_weak(), 30s));
  EXPECT_FALSE(rig.session->snapshot().current_user_id);
  EXPECT_FALSE(rig.session->snapshot().last_activity);
  // The session is already cleared when the check returns, but the screen follows only once the UI
  // thread runs, so this has to wait.
  ASSERT_TRUE(rig.wait_until([&] { return rig.ui->read("AppState", "current_screen").toInt() == 0; }));
  EXPECT_EQ(rig.ui->read("AppState", "user_name").toString(), "");
  EXPECT_EQ(rig.ui->read("AppState", "work_state").toString(), "");
  EXPECT_EQ(rig.ui->read("AppState", "pin_input").toString(), "");
  EXPECT_EQ(rig.ui->read("AppState", "work_time").toString(), "kept");
  EXPECT_EQ(capture.messages(core::log::Level::info, kRoot),
            std::vector<std::string>{"Session timeout - returning to idle screen"});
}

TEST(SessionTimeout, ANewerSessionKeepsItsScreen) {
  Rig rig;
  rig.session->begin("1", Clock::now() - 31s);
  ASSERT_TRUE(check_session_timeout(rig.session, rig.ui->main().as_weak(), 30s));
  // Before the UI thread gets to the return to idle, the next employee is identified.
  rig.session->begin("2");
  show_employee(rig);
  // Gives the queued return to idle time to run; it has to notice the newer session and leave the
  // screen alone.
  rig.run_for(50ms);
  EXPECT_EQ(rig.ui->read("AppState", "current_screen").toInt(), 2);
  EXPECT_EQ(rig.session->snapshot().current_user_id, "2");
}

TEST(SessionTimeout, TheTaskChecksEverySecondAndStopsPromptly) {
  Rig rig;
  show_employee(rig);
  rig.session->begin("1");
  const auto started = Clock::now();
  core::OwnedThread task = spawn_session_timeout_task(rig.ui->main().as_weak(), rig.session, 1);
  ASSERT_TRUE(rig.wait_until([&] { return rig.ui->read("AppState", "current_screen").toInt() == 0; }));
  EXPECT_GE(Clock::now() - started, 1s);
  EXPECT_TRUE(task.stop());  // within its one-second deadline
}

TEST(InitialSync, WithTheServerReachableItSyncsOnce) {
  Rig rig({.with_ui = false});
  core::log::Capture capture;
  // Called directly on the test's thread, so the sync has finished when the call returns.
  initial_sync_task(*rig.api_client);
  const auto info = capture.messages(core::log::Level::info, kRoot);
  ASSERT_FALSE(info.empty());
  EXPECT_EQ(info.front(), "Running initial sync...");
  EXPECT_GE(rig.server.request_count(), 2u);  // the check, then the sync
  EXPECT_EQ(rig.database->user_count().value(), 5);
}

// Uses the spawned task, which ends by itself; waiting for that makes the log complete. Comparing
// the whole list also proves that the line announcing a sync is absent.
TEST(InitialSync, OfflineOnlyTheOfflineLine) {
  Rig rig({.with_ui = false, .server_reachable = false});
  core::log::Capture capture;
  core::OwnedThread task = spawn_initial_sync_task(rig.api_client);
  ASSERT_TRUE(rig.wait_until([&] { return !task.running(); }));
  EXPECT_EQ(capture.messages(core::log::Level::info, kRoot),
            std::vector<std::string>{"Offline mode - using cached data"});
  EXPECT_EQ(rig.database->user_count().value(), 0);
}

TEST(InitialSync, AFailingSyncIsLoggedOnce) {
  Rig rig({.with_ui = false});
  // The status path answers 200 so that the reachability check passes; the 500 for other paths
  // then makes the sync itself fail.
  rig.server.set_handler([](const fake_server::RecordedRequest& request) {
    if (request.path == "/api/time-terminal/status") return fake_server::Reply::json(200, "{}");
    return fake_server::Reply::json(500, "{}");
  });
  core::log::Capture capture;
  initial_sync_task(*rig.api_client);
  const auto errors = capture.messages(core::log::Level::error, kRoot);
  ASSERT_EQ(errors.size(), 1u);
  // `rfind` with position 0 matches only at the start, so this is a prefix test that leaves the
  // reason open.
  EXPECT_EQ(errors[0].rfind("Initial sync failed: ", 0), 0u);
}

}  // namespace
}  // namespace app
