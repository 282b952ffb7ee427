// The employee flow raised from QML in the real window, with the registered handlers, the real
// client and database and the loopback server: PIN, action screen, time action, result, idle.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/ui_callbacks.h"
#include "core/logging.h"
#include "support/terminal/callback_context.h"
#include "support/terminal/rig.h"
#include "support/ui/harness.h"
#include "ui/app_state.h"
#include "ui/main_window.h"
#include "unit/app/server_messages.h"

namespace callbacks {
namespace {

using namespace std::chrono_literals;
using hardware::BuzzerPattern;
using terminal_test::Rig;

// What is sent and cached in place of the PIN 1234; the first test checks it in the request body,
// and the offline tests store it in the cache.
constexpr const char* kPin1234Digest = "03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f4";

// Joins a rig with the program's own UI handlers, so a test raises signals as the screens do and
// observes the window, session, database and server through rig.
class Flow {
 public:
  explicit Flow(Rig::Options options = {}) : rig(std::move(options)) {
    app::UiCallbackContext context = terminal_test::callback_context(rig);
    // The handlers run their work on this runner, so a test can stop the jobs by itself while the
    // window and the server keep running.
    context.jobs = jobs;
    app::register_ui_callbacks(rig.ui->main(), std::move(context));
  }

  void qml(const QString& statements) { rig.ui->run_qml(statements); }
  // The numbers used in these tests are 0 for idle, 2 for the action screen, 4 for PIN entry, 5
  // for an error and 6 for success.
  int screen() { return rig.ui->read("AppState", "current_screen").toInt(); }
  QString text(const char* property) { return rig.ui->read("AppState", property).toString(); }
  // Returns false when the limit passes, so the result has to be checked. It also returns at once
  // if the wanted screen is already showing.
  bool wait_screen(int wanted, std::chrono::milliseconds limit = 15s) {
    return rig.wait_until([&] { return screen() == wanted; }, limit);
  }
  // Identifies by PIN and waits for the action screen.
  void identify(const char* pin) {
    // The PIN is pasted into a QML string literal, so it must not contain a quote or a backslash.
    qml(QString("AppState.pin_submitted('%1')").arg(pin));
    // A fatal failure here leaves only this helper; the calling test is marked as failed but
    // continues with its next line.
    ASSERT_TRUE(wait_screen(2));
  }
  // Counts start and pause requests alone, so the identification before a booking does not disturb
  // the number.
  std::size_t time_action_requests() {
    std::size_t n = 0;
    for (const auto& r : rig.server.requests()) {
      if (r.path == "/api/time-terminal/start" || r.path == "/api/time-terminal/pause") ++n;
    }
    return n;
  }

  Rig rig;
  // The handlers' jobs, which the program's end stops.
  std::shared_ptr<JobRunner> jobs = std::make_shared<JobRunner>();
};

TEST(EmployeeFlow, PinClockInSuccessThenIdleAfterThreeSeconds) {
  Flow flow;
  flow.identify("1234");
  EXPECT_EQ(flow.text("user_name"), "Anna Becker");
  EXPECT_EQ(flow.text("work_state"), "stopped");
  const auto identify = flow.rig.server.requests().at(0);
  // The PIN leaves the terminal only as its digest.
  EXPECT_EQ(identify.body, std::string(R"({"type":"pin","identifier":")") + kPin1234Digest + "\"}");

  // When each screen was set, as the UI thread set it.
  std::map<int, std::chrono::steady_clock::time_point> set_at;
  ui::AppState* state = flow.rig.ui->main().app_state_global();
  // The time is taken in the change signal, because polling with wait_screen would notice the
  // change later and blur the interval.
  QObject::connect(state, &ui::AppState::current_screenChanged, state,
                   [&] { set_at[state->current_screen()] = std::chrono::steady_clock::now(); });
  flow.qml("AppState.request_clock_action(1)");
  ASSERT_TRUE(flow.wait_screen(6));
  EXPECT_EQ(flow.text("success_message"), "Erfolgreich eingestempelt!");
  EXPECT_EQ(flow.rig.session->snapshot().current_user_id, "1");

  ASSERT_TRUE(flow.wait_screen(0));
  const auto after = set_at.at(0) - set_at.at(6);
  // The success screen stays for three seconds. The lower bound forgives a timer that fires
  // slightly early, and the upper one is wide enough for a slow machine.
  EXPECT_GE(after, 2990ms);
  EXPECT_LT(after, 8000ms);
  EXPECT_FALSE(flow.rig.session->snapshot().current_user_id);
  EXPECT_FALSE(flow.rig.session->snapshot().last_activity);
  EXPECT_EQ(flow.text("user_name"), "");
  EXPECT_EQ(flow.text("work_state"), "");
  // One tone for the identification and one for the booking.
  EXPECT_EQ(flow.rig.tones(), (std::vector{BuzzerPattern::Success, BuzzerPattern::Success}));
  EXPECT_EQ(flow.rig.company.employees().front().status, "running");
}

// Without a server the employee is identified from the cache and the booking goes to the offline
// queue, which counts as success for the employee.
TEST(EmployeeFlow, WithTheServerDownTheActionIsQueuedAndSucceeds) {
  Flow flow({.server_reachable = false});
  flow.rig.cache_employee(1, "Anna Becker", "stopped");
  // The method entry ties the digest to employee 1; both cache entries are needed for the PIN to
  // lead to a name.
  flow.rig.cache_method(101, 1, "pin", kPin1234Digest);
  flow.identify("1234");
  // Action 3 starts a break, while action 1 used elsewhere clocks in.
  flow.qml("AppState.request_clock_action(3)");
  ASSERT_TRUE(flow.wait_screen(6));
  EXPECT_EQ(flow.text("success_message"), "Pause gestartet!");
  EXPECT_EQ(flow.rig.database->offline_queue_size().value(), 1);
  ASSERT_TRUE(flow.wait_screen(0));
  EXPECT_FALSE(flow.rig.session->snapshot().current_user_id);
}

TEST(EmployeeFlow, ARefusedActionShowsTheServersMessage) {
  Flow flow;
  flow.identify("2345");  // Jonas is clocked in already
  flow.qml("AppState.request_clock_action(1)");
  ASSERT_TRUE(flow.wait_screen(5));
  EXPECT_EQ(flow.text("error_message"), "Fehler: Bereits eingestempelt");
  EXPECT_EQ(flow.rig.tones(), (std::vector{BuzzerPattern::Success, BuzzerPattern::Error}));
  // Longer than the three seconds after which a success screen would return to idle.
  flow.rig.run_for(3500ms);  // no return to idle after an error
  EXPECT_EQ(flow.screen(), 5);
  // The employee stays identified after a refusal.
  EXPECT_EQ(flow.rig.session->snapshot().current_user_id, "2");
}

// The refusal shows as the server wrote it, a long one cut with "…" alone: its size is for the log.
TEST(EmployeeFlow, ARefusalShowsTheServersMessageWithoutItsSize) {
  Flow flow;
  flow.identify("1234");
  for (const auto& c : server_messages::cases()) {
    SCOPED_TRACE(c.what);
    flow.rig.server.set_handler(
        [&flow, reply = server_messages::refusal(400, c.message, true)](const fake_server::RecordedRequest& request) {
          return request.path == "/api/time-terminal/start" ? reply : flow.rig.company.handle(request);
        });
    // Leaves the error screen of the previous case. Otherwise the wait for screen 5 would succeed
    // at once and the old message would be compared. The employee is still identified, so no new
    // PIN is needed.
    flow.rig.ui->write("AppState", "current_screen", 2);
    flow.qml("AppState.request_clock_action(1)");
    ASSERT_TRUE(flow.wait_screen(5));
    EXPECT_EQ(flow.text("error_message").toStdString(), "Fehler: " + c.shown);
  }
}

TEST(EmployeeFlow, AnActionNeitherDeliveredNorQueuedIsAnError) {
  Flow flow({.server_reachable = false});
  flow.rig.cache_employee(1, "Anna Becker", "stopped");
  flow.rig.cache_method(101, 1, "pin", kPin1234Digest);
  flow.identify("1234");
  // The queue cannot take the action: its table is gone.
  sqlite3* db = nullptr;
  // A second connection to the terminal's own database file; dropping the table makes the queue
  // fail while the cached employee remains usable.
  ASSERT_EQ(sqlite3_open((flow.rig.directory() / "terminal.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "DROP TABLE offline_entries", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  flow.qml("AppState.request_clock_action(1)");
  ASSERT_TRUE(flow.wait_screen(5));
  EXPECT_EQ(flow.text("error_message"), "Fehler: Zeitbuchung konnte weder gesendet noch gespeichert werden");
}

TEST(EmployeeFlow, ADoubleTapBooksOnce) {
  Flow flow;
  flow.identify("1234");
  // Both requests are raised in one run of statements, so the second arrives before the first can
  // have been completed.
  flow.qml("AppState.request_clock_action(1); AppState.request_clock_action(1)");
  ASSERT_TRUE(flow.wait_screen(6));
  // Gives a second booking time to reach the server, since the success screen alone would not
  // reveal it.
  flow.rig.run_for(200ms);
  EXPECT_EQ(flow.time_action_requests(), 1u);
}

TEST(EmployeeFlow, ALateResultNeverPaintsOverTheNextEmployee) {
  Flow flow;
  flow.rig.server.set_handler([&flow](const fake_server::RecordedRequest& request) {
    // Holds back the answer to the booking long enough for the next employee to identify first.
    if (request.path == "/api/time-terminal/start") std::this_thread::sleep_for(500ms);
    return flow.rig.company.handle(request);
  });
  flow.identify("1234");
  flow.qml("AppState.request_clock_action(1)");
  // The identification and the booking: once two requests have arrived, the booking is known to be
  // under way.
  ASSERT_TRUE(flow.rig.server.wait_for_requests(2, 15s));
  flow.identify("3456");  // Lena identifies while Anna's booking is under way
  // Covers the 500 ms delay plus the three seconds of a success screen, so neither a late result
  // nor its return to idle could go unnoticed.
  flow.rig.run_for(3800ms);
  EXPECT_EQ(flow.screen(), 2);
  EXPECT_EQ(flow.text("user_name"), "Lena Hoffmann");
  EXPECT_EQ(flow.rig.session->snapshot().current_user_id, "3");
}

// The program's end while a PIN identification or a booking waits on a silent server: the request
// is aborted and the job reports nothing, with no offline fallback for the PIN (it is in the cache,
// so a fallback would succeed): no log line, no tone, no session change, no screen. The booking is
// kept for the replay, quietly.
TEST(EmployeeFlow, AJobStoppedWhileTheServerIsSilentReportsNothing) {
  // Each case names the path on which the server stays silent, the steps that lead there, and the
  // number of entries expected in the offline queue at the end.
  struct Case {
    const char* name;
    const char* silent_on;
    std::function<void(Flow&)> act;
    std::int64_t queued;
  } cases[] = {
      {"PIN identification", "/api/time-terminal/identify",
       [](Flow& flow) { flow.qml("AppState.pin_submitted('1234')"); }, 0},
      {"clock-in", "/api/time-terminal/start",
       [](Flow& flow) {
         flow.identify("1234");
         flow.qml("AppState.request_clock_action(1)");
       },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Flow flow;
    flow.rig.cache_employee(1, "Anna Becker", "stopped");
    flow.rig.cache_method(101, 1, "pin", kPin1234Digest);
    // The path is copied into a string of its own, so the handler does not depend on the loop
    // variable.
    flow.rig.server.set_handler([&flow, path = std::string(c.silent_on)](const fake_server::RecordedRequest& request) {
      if (request.path == path) return fake_server::Reply::stall();
      return flow.rig.company.handle(request);
    });
    core::log::Capture capture;
    c.act(flow);
    // Stopping earlier might catch the job before it has sent anything; here the request has
    // reached the server and is waiting for an answer.
    ASSERT_TRUE(flow.rig.wait_until([&] {
      for (const auto& request : flow.rig.server.requests()) {
        if (request.path == c.silent_on) return true;
      }
      return false;
    }));
    // Lets the effects of the steps so far settle before the state is noted for comparison; the
    // tones up to here are then discarded.
    flow.rig.run_for(100ms);
    (void)flow.rig.tones();
    const int screen = flow.screen();
    const auto session = flow.rig.session->snapshot();
    const std::size_t lines_before = capture.lines().size();

    const auto stopping = std::chrono::steady_clock::now();
    flow.jobs->stop_all();
    // The server never answers, so a quick return shows that the waiting request was aborted.
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 2s);
    // Gives a result handed over to the UI thread time to appear, if there were one.
    flow.rig.run_for(300ms);

    const auto lines = capture.lines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(lines_before), lines.end()),
              std::vector<std::string>{});
    EXPECT_TRUE(flow.rig.tones().empty());
    EXPECT_EQ(flow.screen(), screen);
    EXPECT_EQ(flow.rig.session->snapshot().current_user_id, session.current_user_id);
    // A session cleared and set up again for the same employee would keep the id, so the
    // generation is compared as well.
    EXPECT_EQ(flow.rig.session->snapshot().generation, session.generation);
    // An identification leaves nothing in the queue, while the interrupted booking is kept as one
    // entry.
    EXPECT_EQ(flow.rig.database->offline_queue_size().value(), c.queued);
  }
}

TEST(EmployeeFlow, ASuccessScreenReturnsToIdleAlsoAfterATimeOut) {
  Flow flow;
  flow.identify("1234");
  flow.qml("AppState.request_clock_action(1)");
  ASSERT_TRUE(flow.wait_screen(6));
  // Clearing the session while the success screen shows must not cancel its return, which would
  // leave the terminal stuck on that screen.
  flow.rig.session->clear();  // the time-out
  ASSERT_TRUE(flow.wait_screen(0));
}

// A booking needs an identified employee; without one the request is dropped with no message, no
// tone and no call to the server.
TEST(EmployeeFlow, NoEmployeeNoAction) {
  Flow flow;
  flow.qml("AppState.request_clock_action(1)");
  flow.rig.run_for(200ms);
  EXPECT_EQ(flow.rig.server.request_count(), 0u);
  EXPECT_EQ(flow.screen(), 0);
  EXPECT_TRUE(flow.rig.tones().empty());
}

TEST(EmployeeFlow, AnUnknownPinOfflineInEnglish) {
  Flow flow({.server_reachable = false, .language = "en"});
  flow.rig.ui->write("AppState", "pin_input", "999");
  flow.qml("AppState.pin_submitted('999999')");
  ASSERT_TRUE(flow.wait_screen(5));
  // The prefix follows the language of the window, while the reason after it stays German.
  EXPECT_EQ(flow.text("error_message"), "Authentication failed: Mitarbeiter nicht gefunden (offline)");
  // The digits typed are cleared after a failure too, so the next attempt starts empty.
  EXPECT_EQ(flow.text("pin_input"), "");
  EXPECT_EQ(flow.rig.tones(), std::vector{BuzzerPattern::Error});
}

TEST(EmployeeFlow, APinWhilePinEntryIsOffIsRefused) {
  Flow flow;
  flow.rig.ui->write("AppState", "pin_available", false);
  flow.rig.ui->write("AppState", "current_screen", 4);
  flow.rig.ui->write("AppState", "pin_input", "1234");
  flow.qml("AppState.pin_submitted('1234')");
  // Checked without waiting, because the refusal happens inside the signal itself and no job is
  // started.
  EXPECT_EQ(flow.screen(), 0);
  EXPECT_EQ(flow.text("pin_input"), "");
  // A request would be sent in the background, so some time has to pass before its absence means
  // anything.
  flow.rig.run_for(200ms);
  EXPECT_EQ(flow.rig.server.request_count(), 0u);
  EXPECT_EQ(flow.rig.tones(), std::vector{BuzzerPattern::Error});
}

TEST(EmployeeFlow, BackToIdleLeavesNoTraceAndOpeningThePinScreenStartsEmpty) {
  Flow flow;
  flow.identify("1234");
  flow.qml("AppState.back_to_idle()");
  // The return to idle also takes effect within the call, so the name and the session can be
  // checked straight away.
  EXPECT_EQ(flow.screen(), 0);
  EXPECT_EQ(flow.text("user_name"), "");
  EXPECT_FALSE(flow.rig.session->snapshot().current_user_id);
  flow.qml("AppState.request_clock_action(1)");  // a late touch on the gone action screen
  flow.rig.run_for(200ms);
  EXPECT_EQ(flow.time_action_requests(), 0u);

  flow.rig.ui->write("AppState", "pin_input", "12");
  // Switching to the PIN screen is what clears the input: the 12 left over from before is gone as
  // soon as the screen is set.
  flow.rig.ui->write("AppState", "current_screen", 4);
  EXPECT_EQ(flow.text("pin_input"), "");
}

}  // namespace
}  // namespace callbacks
