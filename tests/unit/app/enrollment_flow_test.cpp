// Enrolment from the action screen, through the handlers that start-up registers: the fingerprint
// flow against the simulated R503 (or a worker the test plays itself) and the loopback server, and
// the card flow through the register model and the detection loop.
#include <gtest/gtest.h>

#include <QObject>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/ui_callbacks.h"
#include "core/logging.h"
#include "support/terminal/callback_context.h"
#include "support/terminal/rig.h"
#include "support/ui/harness.h"
#include "ui/app_state.h"
#include "ui/main_window.h"
#include "unit/app/server_messages.h"
#include "unit/auth/fingerprint/worker_harness.h"
#include "unit/detection/nfc_path.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using hardware::BuzzerPattern;
using terminal_test::Rig;
namespace fp = auth::fingerprint;

// Target of the handlers' log lines; the worker logs under `fp_test::kTarget`, so the tests can
// tell the two apart.
const std::string kCallbacks = "velko_time_terminal_client::callbacks";
// The screen numbers are values of `current_screen` in `AppState`.
constexpr int kEnrolDialog = 8;
constexpr int kCardDialog = 9;
constexpr int kActionScreen = 2;

// Without a worker the context describes a terminal that has no fingerprint reader: the running
// flag simply follows whether a worker was given.
UiCallbackContext context_of(Rig& rig, std::optional<fp::FingerprintWorker> worker,
                             callbacks::FingerprintEnrollmentTiming timing) {
  UiCallbackContext c = terminal_test::callback_context(rig);
  c.fingerprint_worker = std::move(worker);
  c.fingerprint_worker_running = c.fingerprint_worker.has_value();
  c.fingerprint_enrollment_timing = timing;
  return c;
}

// Every value `fingerprint_enroll_step` takes, in order.
class StepRecorder {
 public:
  // A step is recorded when the property reports a change, so a value written twice in a row shows
  // up once. The tests create the recorder after `begin`, which keeps the 5 set there out of the
  // list.
  explicit StepRecorder(ui::AppState& state) {
    QObject::connect(&state, &ui::AppState::fingerprint_enroll_stepChanged, &context_,
                     [this, &state] { steps.push_back(state.fingerprint_enroll_step()); });
  }
  std::vector<int> steps;

 private:
  // Receiver of the connection. Being declared after `steps`, it is destroyed first, so the
  // connection is gone before the vector the lambda writes to.
  QObject context_;
};

// Includes `last`: `zero_to(3)` gives 0, 1, 2, 3.
std::vector<int> zero_to(int last) {
  std::vector<int> v;
  for (int i = 0; i <= last; ++i) v.push_back(i);
  return v;
}

// The terminal with its registered handlers and an identified employee on the action screen.
class EnrolmentTest : public ::testing::Test {
 protected:
  // Registers the handlers first and identifies the employee afterwards, as the handlers look at
  // the session only when an enrolment starts. A failed ASSERT in here leaves this function, not
  // the calling test.
  void begin(std::optional<fp::FingerprintWorker> worker, callbacks::FingerprintEnrollmentTiming timing = {},
             const char* employee = "4", const char* name = "Murat Yilmaz") {
    ASSERT_NE(rig.ui, nullptr);
    state_ = rig.ui->main().app_state_global();
    register_ui_callbacks(rig.ui->main(), context_of(rig, std::move(worker), timing));
    rig.session->begin(employee);
    state_->set_user_name(QString::fromLatin1(name));
    state_->set_current_screen(kActionScreen);
    state_->set_fingerprint_enroll_step(5);  // left from an earlier enrolment: the start writes 0
  }
  // Goes through QML, so the call takes the same way to the registered handler as a tap on the
  // screen.
  void start_fingerprint() { rig.ui->run_qml("AppState.start_fingerprint_enrollment()"); }
  void cancel_fingerprint() { rig.ui->run_qml("AppState.cancel_fingerprint_enrollment()"); }
  int screen() const { return state_->current_screen(); }
  int step() const { return state_->fingerprint_enroll_step(); }
  std::string error_text() const { return state_->error_message().toStdString(); }
  // A suspended time-out is a session without a last activity. The value is also empty when there
  // is no session, so this means something only while an employee is identified.
  bool timeout_suspended() const { return !rig.session->snapshot().last_activity.has_value(); }

  // Declared before `rig`, so it is there when the rig is built and still there when the rig is
  // taken down.
  core::log::Capture capture_;
  Rig rig;
  ui::AppState* state_ = nullptr;
};

// The real worker on the simulated sensor.
class SensorEnrolmentTest : public EnrolmentTest {
 protected:
  // Waits until the worker reports ready before the handlers are registered, so that an enrolment
  // never meets a sensor still being set up.
  void begin_with_sensor(callbacks::FingerprintEnrollmentTiming timing = {},
                         fp::WorkerTiming worker_timing = fp_test::fast_worker()) {
    worker_.start(worker_timing);
    ASSERT_TRUE(worker_.wait_ready(capture_));
    begin(worker_.handle, timing);
  }
  // Stops the worker while the rig and the log capture still exist.
  void TearDown() override { worker_.stop(); }

  // Starts an enrolment and, once the worker has begun it (its detection no longer looks at the
  // sensor), gives the sensor the fingers of `script`, then `resting` for good.
  void start_with_fingers(std::vector<std::optional<std::uint32_t>> script,
                          std::optional<std::uint32_t> resting = std::nullopt) {
    // Log lines pile up when one test enrols several times, so the start is recognised by a
    // growing count, not by the line being present.
    const std::size_t started = begun();
    start_fingerprint();
    ASSERT_TRUE(rig.wait_until([&] { return begun() > started; }));
    worker_.sim.script_fingers(std::move(script));
    if (resting) worker_.sim.place_finger(*resting);
  }
  // Counts the enrolments the worker itself has begun, from its log. The dialog's step can't serve
  // for this, since the handler writes 0 before the worker has reacted.
  std::size_t begun() const {
    std::size_t n = 0;
    for (const auto& line : capture_.messages(core::log::Level::info, fp_test::kTarget)) {
      if (line.rfind("Starting enrollment for", 0) == 0) ++n;
    }
    return n;
  }

  fp_test::WorkerHarness worker_;
};

// Follows one enrolment from the start to the return: steps 0 to 18, then the request to the
// server, then the success display, then the action screen. The time-out is suspended all the way
// and resumes with the return.
TEST_F(SensorEnrolmentTest, AWholeEnrolmentWalksTheStepsRegistersTheSlotAndReturns) {
  begin_with_sensor();
  StepRecorder recorder(*state_);
  start_with_fingers(fp_test::placements(6));
  EXPECT_EQ(screen(), kEnrolDialog);
  EXPECT_TRUE(timeout_suspended());

  ASSERT_TRUE(rig.wait_until([&] { return rig.server.request_count() == 1; }));
  EXPECT_EQ(recorder.steps, zero_to(18)) << "every step once, in order";
  const auto request = rig.server.requests().front();
  EXPECT_EQ(request.path, "/api/time-terminal/enroll/fingerprint");
  // The slot equals the employee's number, here 4 for both.
  EXPECT_EQ(request.body, R"({"user_id":4,"terminal_id":"T-01","slot_id":4})");
  EXPECT_EQ(worker_.sim.template_at(4), 42u);

  // Step 18 stays while the success shows, then the action selection returns after 3 seconds.
  ASSERT_TRUE(rig.wait_until([&] { return capture_.contains("Fingerprint enrolled: slot 4 for user 4"); }));
  const auto registered_at = std::chrono::steady_clock::now();
  // With the default success display of 3 seconds, 2.5 seconds later the dialog must still be
  // open. The next wait of up to 2 seconds covers the rest.
  rig.run_for(2500ms);
  EXPECT_EQ(screen(), kEnrolDialog);
  EXPECT_EQ(step(), 18);
  EXPECT_TRUE(timeout_suspended());
  ASSERT_TRUE(rig.wait_until([&] { return screen() == kActionScreen; }, 2s));
  EXPECT_GE(std::chrono::steady_clock::now() - registered_at, 2500ms);
  EXPECT_FALSE(timeout_suspended()) << "the session times out again from now";
  EXPECT_TRUE(capture_.contains("Starting fingerprint enrollment for user 4 at slot 4"));
  EXPECT_TRUE(capture_.contains("Enrollment complete at slot 4, registering with API"));
}

TEST_F(SensorEnrolmentTest, SuccessToneAndLogLinesInOrder) {
  // The success display is cut to 100 ms so that the test need not sit through the default.
  begin_with_sensor({.time_limit = 120s, .success_display = 100ms});
  start_with_fingers(fp_test::placements(6));
  ASSERT_TRUE(rig.wait_until([&] { return screen() == kActionScreen; }));
  EXPECT_EQ(rig.tones(), std::vector{BuzzerPattern::Success});
  const std::vector<std::string> expected = {"Starting fingerprint enrollment for user 4 at slot 4",
                                             "Enrollment command sent, waiting for events...",
                                             "Enrollment complete at slot 4, registering with API"};
  // Compares the complete list for this target and level. The line "Fingerprint enrolled" that
  // other tests look for is not part of it, so it is logged under another target or level.
  EXPECT_EQ(capture_.messages(core::log::Level::info, kCallbacks), expected);
}

TEST_F(SensorEnrolmentTest, TheServerRefusingShowsTheReasonAfterTheSuccessStep) {
  begin_with_sensor();
  // Replaces employee 4, whom `begin` identified. The sensor part still succeeds, and only the
  // server turns the registration down.
  rig.session->begin("9");  // not an employee of the server: 404
  StepRecorder recorder(*state_);
  start_with_fingers(fp_test::placements(6));
  ASSERT_TRUE(rig.wait_until([&] { return step() == 19; }));
  EXPECT_EQ(error_text(), "Registrierung fehlgeschlagen: Benutzer nicht gefunden");
  EXPECT_EQ(recorder.steps.back(), 19);
  EXPECT_EQ(recorder.steps[recorder.steps.size() - 2], 18) << "the success step shows while the request runs";
  // The single tone shows that the success tone waits for the server's answer and does not sound
  // when the sensor is done.
  EXPECT_EQ(rig.tones(), std::vector{BuzzerPattern::Error});
  EXPECT_FALSE(timeout_suspended());
  EXPECT_EQ(capture_.messages(core::log::Level::error, kCallbacks),
            std::vector<std::string>{"API enrollment failed: Benutzer nicht gefunden"});
  rig.run_for(300ms);
  EXPECT_EQ(screen(), kEnrolDialog) << "the dialog stays until cancel";
}

// The worker's text reaches the dialog unchanged, without the prefix that a refusal by the server
// gets. No request is sent, because there is no stored template to register.
TEST_F(SensorEnrolmentTest, TheSensorsOwnFailureIsShownAsItCame) {
  begin_with_sensor();
  start_fingerprint();  // nobody places a finger: the worker gives up after its own wait
  ASSERT_TRUE(rig.wait_until([&] { return step() == 19; }));
  EXPECT_EQ(error_text(), "Timeout waiting for finger");
  EXPECT_EQ(rig.tones(), std::vector{BuzzerPattern::Error});
  EXPECT_FALSE(timeout_suspended());
  EXPECT_EQ(rig.server.request_count(), 0u);
  EXPECT_EQ(capture_.messages(core::log::Level::error, kCallbacks),
            std::vector<std::string>{"Enrollment failed: Timeout waiting for finger"});
}

// Cancel at each wait of the worker: the action selection at once, and the enrolment that ends
// afterwards registers nothing, writes nothing and sounds nothing.
TEST_F(SensorEnrolmentTest, CancelAtEachWaitLeavesNoTrace) {
  // With the short limits of the fast worker, a wait could run out before the cancel arrives, and
  // the enrolment would end as a failure. Five seconds keep the worker inside the wait under test.
  fp::WorkerTiming slow = fp_test::fast_worker();
  slow.finger_limit = 5000ms;
  slow.lift_limit = 5000ms;
  begin_with_sensor({}, slow);
  // `script` and `resting` bring the worker to the wait, and `step` is what the dialog shows
  // there. For the second placement the finger 42 is put down and lifted again, which leaves the
  // dialog at 3 with no finger on the sensor.
  struct Case {
    const char* wait;
    std::vector<std::optional<std::uint32_t>> script;
    std::optional<std::uint32_t> resting;
    int step;
  };
  const Case cases[] = {
      {"first placement", {}, std::nullopt, 0},
      {"first lift", {}, 42u, 2},
      {"second placement", {42u, std::nullopt}, std::nullopt, 3},
      {"fourth lift", fp_test::placements(3), 42u, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wait);
    state_->set_current_screen(kActionScreen);
    // Takes away the finger that the case before may have left resting; otherwise the new
    // enrolment would find it at its first placement.
    worker_.sim.lift_finger();
    start_with_fingers(c.script, c.resting);
    ASSERT_TRUE(rig.wait_until([&] { return step() == c.step; }));
    // The step can change just before the worker enters its wait, so this lets it settle there.
    rig.run_for(50ms);
    const auto cancelled_lines = [&] {
      std::size_t n = 0;
      for (const auto& line : capture_.messages(core::log::Level::info, fp_test::kTarget)) {
        if (line == "Enrollment cancelled") ++n;
      }
      return n;
    };
    // Taken before the cancel, so that a higher count can only come from this case and not from an
    // earlier one.
    const std::size_t cancelled_before = cancelled_lines();
    cancel_fingerprint();
    // Checked right after the call: the handler switches the screen itself and does not wait for
    // the worker to confirm.
    EXPECT_EQ(screen(), kActionScreen);
    EXPECT_EQ(step(), 0);
    EXPECT_FALSE(timeout_suspended());

    // The worker ends the enrolment; its result goes nowhere.
    ASSERT_TRUE(rig.wait_until([&] { return cancelled_lines() > cancelled_before; }));
    // A marker text: a late failure that still reached the dialog would overwrite it.
    state_->set_error_message(QStringLiteral("unchanged"));
    rig.run_for(300ms);
    EXPECT_EQ(screen(), kActionScreen);
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(error_text(), "unchanged");
    EXPECT_EQ(rig.server.request_count(), 0u);
    EXPECT_TRUE(rig.tones().empty());
    EXPECT_TRUE(capture_.messages(core::log::Level::error, kCallbacks).empty());
  }
}

// A worker the test plays itself: it reads the commands and sends the events.
class PlayedWorker {
 public:
  // Builds both channels a worker has. The handle gets the sending ends, while the test keeps the
  // receiver of the commands to see what the handlers ask for.
  PlayedWorker() {
    auto [tx, rx] = core::make_channel<fp::FingerprintCommand>();
    auto [events, receiver] = core::make_broadcast<fp::FingerprintEvent>(fp::kEventCapacity);
    handle.command_tx = std::move(tx);
    handle.event_tx = std::move(events);
    commands = std::move(rx);
    (void)receiver;  // the terminal subscribes its own
  }
  // The commands that arrived so far, by kind: "enroll <id>", "cancel".
  std::vector<std::string> take() {
    std::vector<std::string> seen;
    // Empties the queue without blocking, so each call returns only the commands that came since
    // the one before.
    while (auto c = commands.try_recv()) {
      if (const auto* e = std::get_if<fp::Enroll>(&*c)) {
        // The name is part of the text, as in "enroll 4 Murat Yilmaz", so the tests also check
        // which name was passed on.
        seen.push_back("enroll " + std::to_string(e->user_id) + " " + e->user_name);
      } else if (std::holds_alternative<fp::CancelEnrollment>(*c)) {
        seen.push_back("cancel");
      } else {
        seen.push_back("other");
      }
    }
    return seen;
  }
  // Both ends are included: `progress(0, 18)` sends 19 events. The result of sending is ignored,
  // as nobody may be listening any more.
  void progress(int from, int to) {
    for (int s = from; s <= to; ++s) (void)handle.event_tx.send(fp::EnrollProgress{static_cast<std::uint8_t>(s)});
  }
  void complete(bool success, std::uint16_t slot, std::optional<std::string> error = std::nullopt) {
    (void)handle.event_tx.send(fp::EnrollComplete{std::move(error), slot, success});
  }

  fp::FingerprintWorker handle;
  // The only receiver of the commands; replacing it closes the channel, which is how a test plays
  // a worker that has ended.
  fp::CommandReceiver commands;
};

// Both enrolments are for employee 4 and slot 4, and the events sent here name no enrolment, so
// neither slot nor step tells them apart. What does is the order: the events up to the first
// completion belong to the cancelled enrolment, and those after it to the new one.
TEST_F(EnrolmentTest, ALateResultOfACancelledEnrolmentCountsForNothing) {
  PlayedWorker worker;
  begin(worker.handle);
  StepRecorder recorder(*state_);

  start_fingerprint();
  cancel_fingerprint();
  start_fingerprint();  // the same employee again, so the same slot
  EXPECT_EQ(worker.take(), (std::vector<std::string>{"enroll 4 Murat Yilmaz", "cancel", "enroll 4 Murat Yilmaz"}));
  ASSERT_EQ(screen(), kEnrolDialog);

  // The first enrolment had stored its template before it saw the cancel.
  worker.progress(0, 18);
  worker.complete(true, 4);
  // Nothing is supposed to happen, so there is no condition to wait for; the fixed time gives a
  // wrong reaction the chance to show.
  rig.run_for(400ms);
  EXPECT_EQ(step(), 0) << "the new dialog shows nothing of it";
  EXPECT_EQ(rig.server.request_count(), 0u) << "and nothing is registered";
  EXPECT_TRUE(rig.tones().empty());

  // The second one's own events drive the dialog and register the slot once.
  worker.progress(0, 18);
  worker.complete(true, 4);
  ASSERT_TRUE(rig.wait_until([&] { return rig.server.request_count() == 1; }));
  ASSERT_TRUE(rig.wait_until([&] { return capture_.contains("Fingerprint enrolled: slot 4 for user 4"); }));
  rig.run_for(100ms);
  // The list spans both enrolments. The first start changes 5 to 0, and further writes of 0 are no
  // change, so a single 0 followed by 1 to 18 proves that the late events never reached the
  // dialog.
  EXPECT_EQ(recorder.steps, zero_to(18));
  EXPECT_EQ(rig.tones(), std::vector{BuzzerPattern::Success});
}

TEST_F(EnrolmentTest, ASecondStartReplacesTheFirstEnrolment) {
  PlayedWorker worker;
  begin(worker.handle);
  start_fingerprint();
  start_fingerprint();  // a double tap: the older enrolment is ended and forgotten
  // The user sent no cancel here; the second start puts it in front of its own command, so that
  // the worker ends the first enrolment before it takes up the next.
  EXPECT_EQ(worker.take(), (std::vector<std::string>{"enroll 4 Murat Yilmaz", "cancel", "enroll 4 Murat Yilmaz"}));
  // The worker's answer to that cancel is formally a failure. It has to be used up silently,
  // without step 19 and without an error tone, and only then do events count for the newer
  // enrolment.
  worker.complete(false, 4, "Enrollment cancelled");
  rig.run_for(300ms);
  EXPECT_EQ(step(), 0);
  EXPECT_TRUE(rig.tones().empty());
  worker.progress(0, 3);
  rig.run_for(300ms);
  EXPECT_EQ(step(), 3) << "the newer enrolment drives the dialog";
}

// The server refusing the registration with a message: shown as written, cut with "…" alone, and
// logged with every identifier masked before the cut.
TEST_F(EnrolmentTest, TheServersRefusalIsShownAsWrittenAndLoggedMasked) {
  PlayedWorker worker;
  begin(worker.handle);
  for (const auto& c : server_messages::cases()) {
    SCOPED_TRACE(c.what);
    // Only the enrolment path is refused; other requests still get the usual answers of the
    // simulated company. The reply is captured by value, so the handler doesn't depend on this
    // pass of the loop.
    rig.server.set_handler(
        [this, reply = server_messages::refusal(400, c.message, true)](const fake_server::RecordedRequest& request) {
          return request.path == "/api/time-terminal/enroll/fingerprint" ? reply : rig.company.handle(request);
        });
    // The capture keeps the lines of earlier cases, so the one new line is found by comparing
    // sizes.
    const std::size_t logged_before = capture_.messages(core::log::Level::error, kCallbacks).size();
    start_fingerprint();
    worker.progress(0, 18);
    worker.complete(true, 4);
    ASSERT_TRUE(rig.wait_until([&] { return step() == 19; }));
    EXPECT_EQ(error_text(), "Registrierung fehlgeschlagen: " + c.shown);
    const auto logged = capture_.messages(core::log::Level::error, kCallbacks);
    ASSERT_EQ(logged.size(), logged_before + 1);
    EXPECT_EQ(logged.back(), "API enrollment failed: " + c.logged);
    // Closes the failed dialog. This enrolment has already had its completion, so the events of
    // the next pass count at once.
    cancel_fingerprint();
    ASSERT_EQ(screen(), kActionScreen);
  }
}

TEST_F(EnrolmentTest, AWorkerThatNeverAnswersEndsAtTheTimeLimit) {
  PlayedWorker worker;
  // The limit is 300 ms: half of it must pass with the dialog unchanged, and then the failure
  // appears without any event from the worker.
  begin(worker.handle, {.time_limit = 300ms, .success_display = 3s});
  start_fingerprint();
  EXPECT_TRUE(timeout_suspended());
  rig.run_for(150ms);
  EXPECT_EQ(step(), 0) << "still waiting";
  ASSERT_TRUE(rig.wait_until([&] { return step() == 19; }, 2s));
  EXPECT_EQ(error_text(), "Zeitüberschreitung");
  EXPECT_EQ(rig.tones(), std::vector{BuzzerPattern::Error});
  // Running out of time also sends a cancel, so the worker doesn't go on collecting fingers for a
  // dialog that has given up.
  EXPECT_EQ(worker.take(), (std::vector<std::string>{"enroll 4 Murat Yilmaz", "cancel"}));
  EXPECT_FALSE(timeout_suspended()) << "the session can expire again";
  EXPECT_TRUE(capture_.contains("Enrollment timeout"));

  // Its result, should it still come, counts for nothing.
  worker.complete(true, 4);
  rig.run_for(300ms);
  EXPECT_EQ(step(), 19);
  EXPECT_EQ(rig.server.request_count(), 0u);
}

// These starts fail before a command is sent. The dialog opens directly at step 19 with the
// reason, no tone sounds, and the session's last activity stays as it was, so the time-out is
// never suspended.
TEST(FingerprintEnrolment, EarlyFailuresShowTheirTextWithoutATone) {
  struct Case {
    const char* what;
    bool with_worker;
    std::optional<std::string> employee;
    const char* text;
  };
  const Case cases[] = {
      {"no worker", false, "4", "Fingerprint nicht verfügbar"},
      {"nobody identified", true, std::nullopt, "Kein Benutzer angemeldet"},
      {"id not a number", true, "4a", "Ungültige Benutzer-ID"},
      {"a sign without digits", true, "-", "Ungültige Benutzer-ID"},
  };
  // Each case gets its own rig, so no session, screen or tone carries over. For "4a" the leading
  // digit is not enough: the whole id has to be a number.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig local;
    PlayedWorker worker;
    register_ui_callbacks(local.ui->main(),
                          context_of(local, c.with_worker ? std::optional(worker.handle) : std::nullopt, {}));
    if (c.employee) local.session->begin(*c.employee);
    const auto before = local.session->snapshot();
    local.ui->run_qml("AppState.start_fingerprint_enrollment()");
    EXPECT_EQ(local.ui->read("AppState", "current_screen").toInt(), kEnrolDialog);
    EXPECT_EQ(local.ui->read("AppState", "fingerprint_enroll_step").toInt(), 19);
    EXPECT_EQ(local.ui->read("AppState", "error_message").toString().toStdString(), c.text);
    EXPECT_TRUE(local.tones().empty());
    EXPECT_TRUE(worker.take().empty()) << "nothing sent";
    EXPECT_EQ(local.session->snapshot().last_activity, before.last_activity);
  }
}

TEST_F(EnrolmentTest, ACommandThatCannotBeSentLeavesTheSessionAbleToExpire) {
  PlayedWorker worker;
  // Assigning an empty receiver drops the real one and so closes the channel; the handler's
  // attempt to send then fails.
  worker.commands = {};  // the worker has ended
  begin(worker.handle);
  start_fingerprint();
  EXPECT_EQ(step(), 19);
  EXPECT_EQ(error_text(), "Registrierung konnte nicht gestartet werden");
  // Unlike the failures found before sending, this one does sound the error tone.
  EXPECT_EQ(rig.tones(), std::vector{BuzzerPattern::Error});
  EXPECT_FALSE(timeout_suspended());
  EXPECT_TRUE(capture_.contains("Failed to start enrollment: sending on a closed channel"));
}

// The card flow through the register model and the detection loop.
class CardEnrolmentTest : public ::testing::Test {
 protected:
  // Registers the handlers without a fingerprint worker, which the card flow doesn't need.
  void SetUp() override {
    state_ = path_.rig.ui->main().app_state_global();
    register_ui_callbacks(path_.rig.ui->main(), context_of(path_.rig, std::nullopt, {}));
    path_.rig.session->begin("4");
    state_->set_user_name(QStringLiteral("Murat Yilmaz"));
    state_->set_current_screen(kActionScreen);
  }
  // Sets the step to 4, the failure step, beforehand, so that the 0 seen after a start must have
  // been written by the start.
  void start() { path_.rig.ui->run_qml("AppState.nfc_enroll_step = 4; AppState.start_nfc_enrollment()"); }
  void cancel() { path_.rig.ui->run_qml("AppState.cancel_nfc_enrollment()"); }
  int nfc_step() const { return state_->nfc_enroll_step(); }

  // Holds the rig together with the simulated card path; `state_` points into its window and is
  // valid only as long as this member.
  detection::NfcPath path_;
  ui::AppState* state_ = nullptr;
};

TEST_F(CardEnrolmentTest, APresentedCardIsRegisteredAndTheActionScreenReturns) {
  start();
  EXPECT_EQ(state_->current_screen(), kCardDialog);
  EXPECT_EQ(nfc_step(), 0);
  EXPECT_TRUE(path_.rig.session->snapshot().nfc_enrollment_mode);
  EXPECT_FALSE(path_.rig.session->snapshot().last_activity) << "no time-out while armed";

  path_.tap({0xde, 0xad, 0xbe, 0xef});
  ASSERT_TRUE(path_.rig.wait_until([&] { return nfc_step() == 3; }));
  const auto requests = path_.rig.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The four bytes of the card are sent as upper-case hex without separators: de ad be ef becomes
  // "DEADBEEF".
  EXPECT_EQ(requests[0].body, R"({"user_id":4,"nfc_uid":"DEADBEEF"})");
  EXPECT_EQ(state_->current_screen(), kCardDialog);
  // The success display lasts 3 seconds, so the wait is given 5.
  ASSERT_TRUE(path_.rig.wait_until([&] { return state_->current_screen() == kActionScreen; }, 5s));
  EXPECT_EQ(path_.rig.tones(), std::vector{BuzzerPattern::Success});
  EXPECT_TRUE(path_.rig.session->snapshot().last_activity);
}

// Arming decides what a card means. After the cancel the same kind of tap goes to the identify
// path and brings up the card's owner instead of being enrolled for employee 4.
TEST_F(CardEnrolmentTest, CancelDisarmsAndTheNextCardIdentifies) {
  start();
  cancel();
  EXPECT_EQ(state_->current_screen(), kActionScreen);
  EXPECT_EQ(nfc_step(), 0);
  EXPECT_FALSE(path_.rig.session->snapshot().nfc_enrollment_mode);
  EXPECT_TRUE(path_.rig.session->snapshot().last_activity) << "the time-out runs again";

  path_.tap({0x04, 0xA1, 0xB2, 0xC3});  // Anna's card
  ASSERT_TRUE(path_.rig.wait_until([&] { return state_->user_name() == QStringLiteral("Anna Becker"); }));
  EXPECT_EQ(path_.rig.server.requests().front().path, "/api/time-terminal/identify");
}

TEST_F(CardEnrolmentTest, TheSessionEndingDisarmsIt) {
  start();
  // The session ends (the time-out clears it, as a return to idle does).
  path_.rig.session->clear();
  // Clearing the session takes the arming with it, with no cancel from the dialog. If the mode
  // outlived the session, the next card would be registered to someone who has left.
  EXPECT_FALSE(path_.rig.session->snapshot().nfc_enrollment_mode);
  path_.tap({0x04, 0xA1, 0xB2, 0xC3});
  ASSERT_TRUE(path_.rig.wait_until([&] { return state_->user_name() == QStringLiteral("Anna Becker"); }));
  for (const auto& request : path_.rig.server.requests()) {
    EXPECT_NE(request.path, "/api/time-terminal/enroll/nfc") << "no card enrolled to an absent employee";
  }
}

// With no session there is nobody to register a card for, so the dialog opens with the reason and
// the mode stays off.
TEST_F(CardEnrolmentTest, StartingWithNobodyIdentifiedArmsNothing) {
  path_.rig.session->clear();
  start();
  EXPECT_EQ(state_->current_screen(), kCardDialog);
  EXPECT_EQ(nfc_step(), 4);
  EXPECT_EQ(state_->nfc_enroll_message(), QStringLiteral("Kein Benutzer angemeldet"));
  EXPECT_FALSE(path_.rig.session->snapshot().nfc_enrollment_mode);
}

TEST_F(CardEnrolmentTest, ACardThatSucceedsAfterCancelTouchesNeitherTheNewDialogNorItsArming) {
  // The server holds the card's registration until the test lets it succeed.
  std::promise<void> release;
  // Shared, because the handler keeps its own copy and several requests may wait on the same gate.
  std::shared_future<void> gate = release.get_future().share();
  // Opens the gate on any way out of the test, also when a failed ASSERT leaves early. After the
  // normal release the second `set_value` throws, and that is swallowed because an exception must
  // not leave a destructor.
  struct Opener {
    std::promise<void>& p;
    ~Opener() {
      try {
        p.set_value();
      } catch (const std::future_error&) {
      }
    }
  } opener{release};
  path_.rig.server.set_handler([gate](const fake_server::RecordedRequest&) {
    gate.wait();
    return fake_server::Reply::json(201, R"({"data":{"message":"NFC-Karte registriert","auth_method_id":9}})");
  });

  start();
  path_.tap({0xde, 0xad, 0xbe, 0xef});
  // At step 2 the card has been read and its registration is held by the server, so the cancel
  // falls exactly between request and answer.
  ASSERT_TRUE(path_.rig.wait_until([&] { return nfc_step() == 2; }));
  cancel();
  start();  // armed anew, the dialog at step 0
  ASSERT_EQ(nfc_step(), 0);
  release.set_value();
  // The old registration still sounds its tone when it succeeds; here that is the sign that its
  // answer has been handled.
  ASSERT_TRUE(path_.rig.wait_until([&] { return path_.rig.tones().size() == 1; }));
  path_.rig.run_for(3500ms);  // past the old card's 3 seconds
  EXPECT_EQ(state_->current_screen(), kCardDialog) << "no switch to the action selection";
  EXPECT_EQ(nfc_step(), 0);
  EXPECT_TRUE(path_.rig.session->snapshot().nfc_enrollment_mode) << "the new arming stays";
  // The old card's success must not restart the time-out either, since the new dialog is still
  // waiting for a card.
  EXPECT_FALSE(path_.rig.session->snapshot().last_activity);
}

}  // namespace
}  // namespace app
