/*
 * Turns an action code into one booking on the server and then into a screen. The call operator
 * checks the code, the session and the in-flight set on the UI thread, and run_ui_job carries the
 * request to a job thread and its status back. The session's generation, read once at the start,
 * goes along the whole path: it marks the booking as under way, and both the result and the
 * delayed return to idle compare it before they change the screen.
 */
#include "callbacks/time_action.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <utility>

#include "callbacks/ui_job.h"
#include "core/result.h"
#include "translations/translations.h"
#include "ui/app_state.h"
#include "ui/main_window.h"

namespace callbacks {
namespace {

constexpr std::chrono::milliseconds kReturnToIdleAfter{3000};

QString qt(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

std::optional<TimeActionKind> time_action_kind(int code) {
  switch (code) {
    case 1:
      return TimeActionKind{"start", "clocked_in"};
    case 2:
      return TimeActionKind{"stop", "clocked_out"};
    case 3:
      return TimeActionKind{"pause", "break_started"};
    case 4:
      return TimeActionKind{"unpause", "break_ended"};
    default:
      return std::nullopt;
  }
}

OnClockAction::OnClockAction(hardware::BuzzerSender buzzer, std::string language,
                             std::shared_ptr<api::ApiClient> api_client, ui::WeakWindow window,
                             std::shared_ptr<session::SessionState> session, std::shared_ptr<JobRunner> jobs)
    : buzzer_(std::move(buzzer)),
      language_(std::move(language)),
      api_client_(std::move(api_client)),
      window_(std::move(window)),
      session_(std::move(session)),
      jobs_(std::move(jobs)),
      in_flight_(std::make_shared<std::set<std::uint64_t>>()) {}

// Each early return is silent: with an unknown code, nobody identified or a booking of this
// session still under way, screen and buzzer stay as they are.
void OnClockAction::operator()(int code) const {
  const auto kind = time_action_kind(code);
  if (!kind) return;
  const session::SessionState::Snapshot session = session_->snapshot();
  if (!session.current_user_id) return;
  const std::uint64_t generation = session.generation;
  if (!in_flight_->insert(generation).second) return;

  // time_action_task: the request and the tone off the UI thread, then the screen.
  run_ui_job(
      *jobs_, "time-action", window_,
      [api_client = api_client_, buzzer = buzzer_, word = std::string(kind->word),
       user_id = *session.current_user_id](std::stop_token stop) mutable {
        // Blocks this job thread; the user id was copied beforehand, so a session change meanwhile
        // cannot move the booking to another employee.
        core::Status status = api_client->time_action(word, user_id);
        if (stop.stop_requested()) return status;  // the program is ending: no tone
        // Sounded here and not with the screen, so the tone comes even when the window has gone or
        // a newer session has begun.
        buzzer.send(status.ok() ? hardware::BuzzerPattern::Success : hardware::BuzzerPattern::Error);
        return status;
      },
      [in_flight = in_flight_, session = session_, window = window_, language = language_,
       success_key = std::string(kind->success_key), generation](ui::MainWindow& w, core::Status status) {
        // Comes before the check for a newer session, whose early return would otherwise leave
        // this generation marked as busy.
        in_flight->erase(generation);
        // The employee who booked is gone and another one is at the terminal: leave their screen.
        if (session->newer_session_than(generation)) return;
        ui::AppState& state = *w.app_state_global();
        if (!status.ok()) {
          state.set_error_message(
              qt(translations::translate(language, "error_prefix") + ": " + status.error().plain()));
          state.set_current_screen(ui::Screen::error);
          return;
        }
        state.set_success_message(qt(translations::translate(language, success_key)));
        state.set_current_screen(ui::Screen::success);
        // A coarse timer could fire up to 5 % early.
        QTimer::singleShot(kReturnToIdleAfter, Qt::PreciseTimer, &state, [session, window, generation] {
          // Qt drops this call if the state object is destroyed before the time is up.
          return_to_idle_after_success(session, window, generation);
        });
      });
}

void return_to_idle_after_success(const std::shared_ptr<session::SessionState>& session, const ui::WeakWindow& window,
                                  std::uint64_t generation) {
  if (session->newer_session_than(generation)) return;
  // Done before the window is looked up, so the employee is forgotten even when no window is left
  // to update.
  session->clear();
  ui::MainWindow* w = window.lock();
  if (w == nullptr) return;
  ui::AppState& state = *w->app_state_global();
  state.set_current_screen(ui::Screen::idle);
  state.set_user_name({});
  state.set_work_time({});
  state.set_work_state({});
}

}  // namespace callbacks
