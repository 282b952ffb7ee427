/*
 * Takes one fingerprint enrolment from its start to a slot registered with the server. start()
 * shows the dialog, drops a job still running and runs a new one, which checks worker and user,
 * suspends the session time-out and sends the command. After that, worker events, the server's
 * answer and two timers move the job on through its phases on the UI thread. A job finishes
 * through end(), which takes it out of the flow's table, so the weak references held by late
 * callbacks lapse. Dialog writes of a job go through dialog(), which refuses one that is no longer
 * current.
 */
#include "callbacks/fingerprint_enrollment.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>
#include <utility>

#include "api/employee_id.h"
#include "callbacks/ui_job.h"
#include "core/logging.h"
#include "translations/translations.h"
#include "ui/app_state.h"
#include "ui/main_window.h"

namespace callbacks {
namespace {

namespace fp = auth::fingerprint;
using Clock = session::SessionState::Clock;

auto logger() {
  return core::log::module("callbacks");
}

// Used for the log line in run() only: user 1234 is logged with slot 34 (1234 % 200). The slot
// registered with the server comes from the worker's result.
constexpr std::int64_t kSlotDivisor = 200;

}  // namespace

// One enrolment, from its checks to its end. It lives in its flow's table until it ends; timers and
// the server's answer reach it through weak references, so nothing runs for an ended one.
class FingerprintEnrollmentFlow::Job : public std::enable_shared_from_this<Job> {
 public:
  Job(FingerprintEnrollmentFlow& flow, std::uint64_t id) : flow_(flow), id_(id) {}

  void run();
  // Superseded or cancelled: its enrolment reaches nobody any more, and it ends without a word.
  void drop();

 private:
  // Runs in this order; `ended` can follow any of the others. Callbacks compare against it to
  // discard events that come too late.
  enum class Phase { checking, waiting, registering, showing_success, ended };

  // The dialog, when this enrolment is the current one and the dialog is on screen.
  ui::AppState* dialog() const;
  void show_failure(const std::string& text);
  void fail_with(const char* key) { show_failure(translations::translate(flow_.in_.language, key)); }
  // The time-out of the enrolment's own session runs again from now, or stays suspended.
  void restart_timeout() const;
  void suspend_timeout() const;

  void progress(std::uint8_t step);
  void complete(const fp::EnrollComplete& result);
  void registered(core::Status result);
  void time_limit_reached();
  void success_shown();
  void end();

  FingerprintEnrollmentFlow& flow_;
  const std::uint64_t id_;
  Phase phase_ = Phase::checking;
  // Taken from the session in run(). The time-out helpers compare it, so a job leaves a session of
  // another generation alone.
  std::uint64_t generation_ = 0;
  std::int64_t user_id_ = 0;
  // Empty until the worker has accepted the command; before that drop() has nothing to forget.
  std::optional<std::uint64_t> enrollment_;
};

ui::AppState* FingerprintEnrollmentFlow::Job::dialog() const {
  // Needed besides the screen check: a job that replaced this one shows the same screen.
  if (flow_.current_job_ != id_) return nullptr;
  ui::MainWindow* w = flow_.in_.window.lock();
  if (w == nullptr) return nullptr;
  ui::AppState* state = w->app_state_global();
  if (state->current_screen() != static_cast<int>(ui::Screen::fingerprint_enroll)) return nullptr;
  return state;
}

void FingerprintEnrollmentFlow::Job::show_failure(const std::string& text) {
  if (ui::AppState* state = dialog()) {
    // The text goes in before the step, so it is there when the dialog turns to failed.
    state->set_error_message(QString::fromStdString(text));
    state->set_fingerprint_enroll_step(ui::fingerprint_step::failed);
  }
}

void FingerprintEnrollmentFlow::Job::restart_timeout() const {
  const auto now = Clock::now();
  flow_.in_.session->update([&](session::SessionState::Snapshot& s) {
    // A session whose user has gone gets no new activity time, even under the same generation.
    if (s.generation == generation_ && s.current_user_id) s.last_activity = now;
  });
}

void FingerprintEnrollmentFlow::Job::suspend_timeout() const {
  flow_.in_.session->update([&](session::SessionState::Snapshot& s) {
    if (s.generation == generation_) s.last_activity.reset();
  });
}

// The checks come before suspend_timeout(), so a refused start leaves the time-out as it was.
// `self` keeps the job alive when end() erases the table's pointer to it.
void FingerprintEnrollmentFlow::Job::run() {
  auto self = shared_from_this();
  auto& in = flow_.in_;
  if (!in.enrollments->has_worker()) {
    fail_with("fingerprint_not_available");
    return end();
  }
  // One snapshot supplies both generation and user, so the two belong to the same moment.
  const session::SessionState::Snapshot session = in.session->snapshot();
  generation_ = session.generation;
  std::string name;
  // The name stays empty when the window is gone, and the enrolment goes on without it.
  if (ui::MainWindow* w = in.window.lock()) name = w->app_state_global()->user_name().toStdString();
  if (!session.current_user_id) {
    fail_with("no_user_logged_in");
    return end();
  }
  auto parsed = api::parse_employee_id(*session.current_user_id);
  if (!parsed.ok()) {
    fail_with("invalid_user_id");
    return end();
  }
  user_id_ = *parsed;
  logger()->info("Starting fingerprint enrollment for user {} at slot {}", user_id_,
                 static_cast<std::uint16_t>(user_id_ % kSlotDivisor));
  // From here on, each way the job ends by itself must restart the time-out. drop() does not;
  // cancel() does it in its place.
  suspend_timeout();

  std::weak_ptr<Job> weak = self;
  // Error events are only logged and do not end the job; that takes a completion or the time
  // limit.
  FingerprintEnrollments::Listener listener{
      [weak](std::uint8_t step) {
        if (auto job = weak.lock()) job->progress(step);
      },
      [weak](const fp::EnrollComplete& result) {
        if (auto job = weak.lock()) job->complete(result);
      },
      [](const std::string& message) { logger()->error("Fingerprint error: {}", message); }};
  enrollment_ = in.enrollments->enroll(fp::Enroll{std::move(name), user_id_}, std::move(listener));
  // The worker was present at the first check, so an empty id means that it refused the command.
  if (!enrollment_) {
    logger()->error("Failed to start enrollment: {}", "sending on a closed channel");
    (void)in.buzzer.send(hardware::BuzzerPattern::Error);
    fail_with("could_not_start_registration");
    // Nothing will end this enrolment, so the session must be able to time out again.
    restart_timeout();
    return end();
  }
  logger()->info("Enrollment command sent, waiting for events...");
  phase_ = Phase::waiting;
  // Counts from the sending, so time the worker still spends on an older enrolment is included.
  QTimer::singleShot(in.timing.time_limit, &flow_.timers_, [weak] {
    if (auto job = weak.lock()) job->time_limit_reached();
  });
}

void FingerprintEnrollmentFlow::Job::drop() {
  auto self = shared_from_this();
  if (enrollment_) flow_.in_.enrollments->forget(*enrollment_);
  end();
}

void FingerprintEnrollmentFlow::Job::progress(std::uint8_t step) {
  // A late step must not overwrite a failure or the finished step in the dialog.
  if (phase_ != Phase::waiting) return;
  if (ui::AppState* state = dialog()) state->set_fingerprint_enroll_step(step);
}

void FingerprintEnrollmentFlow::Job::complete(const fp::EnrollComplete& result) {
  auto self = shared_from_this();
  if (phase_ != Phase::waiting) return;
  auto& in = flow_.in_;
  if (!result.success) {
    const std::string text = result.error.value_or("Unbekannter Fehler");
    logger()->error("Enrollment failed: {}", text);
    (void)in.buzzer.send(hardware::BuzzerPattern::Error);
    show_failure(text);
    restart_timeout();
    return end();
  }
  logger()->info("Enrollment complete at slot {}, registering with API", result.slot);
  // Leaving `waiting` also disarms the time limit, which covers only the sensor's part.
  phase_ = Phase::registering;
  std::weak_ptr<Job> weak = self;
  // The request gets its own copies of client, user id and slot, so it never touches the job from
  // another thread.
  run_ui_job(
      *in.jobs, "fingerprint-registration", in.window,
      [api_client = in.api_client, user_id = user_id_, slot = result.slot]() -> core::Status {
        auto enrolled = api_client->enroll_fingerprint(user_id, slot);
        if (!enrolled.ok()) return enrolled.error();
        return {};
      },
      [weak](ui::MainWindow&, core::Status status) {
        if (auto job = weak.lock()) job->registered(std::move(status));
      });
}

void FingerprintEnrollmentFlow::Job::registered(core::Status result) {
  auto self = shared_from_this();
  if (phase_ != Phase::registering) return;
  auto& in = flow_.in_;
  if (!result.ok()) {
    logger()->error("API enrollment failed: {}", result.error().log_text());
    (void)in.buzzer.send(hardware::BuzzerPattern::Error);
    show_failure(translations::translate(in.language, "registration_failed") + ": " + result.error().plain());
    restart_timeout();
    return end();
  }
  (void)in.buzzer.send(hardware::BuzzerPattern::Success);
  if (ui::AppState* state = dialog()) state->set_fingerprint_enroll_step(ui::fingerprint_step::done);
  // The job stays in the table while the success is shown; if it ended here, the timer's weak
  // reference would lapse and the dialog would not close.
  phase_ = Phase::showing_success;
  std::weak_ptr<Job> weak = self;
  QTimer::singleShot(in.timing.success_display, &flow_.timers_, [weak] {
    if (auto job = weak.lock()) job->success_shown();
  });
}

void FingerprintEnrollmentFlow::Job::success_shown() {
  auto self = shared_from_this();
  restart_timeout();
  // When the dialog has already been left, the screen stays as it is; the time-out above restarts
  // regardless.
  if (ui::AppState* state = dialog()) state->set_current_screen(ui::Screen::action);
  end();
}

void FingerprintEnrollmentFlow::Job::time_limit_reached() {
  auto self = shared_from_this();
  // The timer is not stopped when a result arrives. With the default of 120 s, a completion at 119
  // s lets it fire during the registration or the success display, and it is ignored here.
  if (phase_ != Phase::waiting) return;
  auto& in = flow_.in_;
  logger()->error("Enrollment timeout");
  (void)in.buzzer.send(hardware::BuzzerPattern::Error);
  (void)in.enrollments->cancel();
  if (enrollment_) in.enrollments->forget(*enrollment_);
  fail_with("timeout");
  // The worker's result will never count now, so the session must be able to time out again.
  restart_timeout();
  end();
}

void FingerprintEnrollmentFlow::Job::end() {
  // Callers must hold a shared pointer to the job, since finished() drops the one in the table.
  phase_ = Phase::ended;
  flow_.finished(id_);
}

FingerprintEnrollmentFlow::FingerprintEnrollmentFlow(Inputs inputs) : in_(std::move(inputs)) {}

// Members go in reverse order: `timers_` first, so no timer can fire while the jobs and inputs are
// destroyed.
FingerprintEnrollmentFlow::~FingerprintEnrollmentFlow() = default;

void FingerprintEnrollmentFlow::start() {
  // The dialog must be on screen before the job runs, or dialog() would suppress the message of a
  // failed check.
  if (ui::MainWindow* w = in_.window.lock()) {
    w->app_state_global()->set_fingerprint_enroll_step(ui::fingerprint_step::first_place);
    w->app_state_global()->set_current_screen(ui::Screen::fingerprint_enroll);
  }
  // A second start while one runs replaces it; the worker ends the older enrolment first.
  if (current_job_ != 0) {
    // `current_job_` keeps its value when a job ends by itself, so the lookup may find nothing.
    const auto older = jobs_.find(current_job_);
    if (older != jobs_.end()) {
      (void)in_.enrollments->cancel();
      std::shared_ptr<Job> job = older->second;
      job->drop();
    }
  }
  // Ids start at 1, which leaves 0 free to mean that there is no current job.
  current_job_ = ++last_job_;
  auto job = std::make_shared<Job>(*this, current_job_);
  // Entered before run(), which may fail a check and erase the entry at once.
  jobs_.emplace(current_job_, job);
  job->run();
}

void FingerprintEnrollmentFlow::cancel() {
  (void)in_.enrollments->cancel();
  logger()->info("Fingerprint enrollment cancelled");
  // With no current job this yields 0, which matches no entry, so a repeated cancel drops nothing.
  const std::uint64_t cancelled = std::exchange(current_job_, 0);
  if (const auto found = jobs_.find(cancelled); found != jobs_.end()) {
    std::shared_ptr<Job> job = found->second;
    job->drop();
  }
  const auto now = Clock::now();
  in_.session->update([&](session::SessionState::Snapshot& s) {
    if (s.current_user_id) s.last_activity = now;
  });
  if (ui::MainWindow* w = in_.window.lock()) {
    w->app_state_global()->set_current_screen(ui::Screen::action);
    w->app_state_global()->set_fingerprint_enroll_step(ui::fingerprint_step::first_place);
  }
}

void FingerprintEnrollmentFlow::finished(std::uint64_t job) {
  jobs_.erase(job);
}

}  // namespace callbacks
