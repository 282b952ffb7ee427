/*
 * Turns a submitted PIN into an identified session or a failure on the screen. The handler takes a
 * ticket from the session and starts a job that works on its own copies; the job authenticates the
 * PIN and checks the ticket before it sounds a tone or reports, so an overtaken attempt stays
 * silent. A separate helper clears the typed PIN whenever the PIN screen opens.
 */
#include "callbacks/pin_submission.h"

#include <utility>

#include "core/logging.h"
#include "detection/identification_ui.h"
#include "translations/translations.h"
#include "ui/app_state.h"
#include "ui/main_window.h"

namespace callbacks {
namespace {

auto logger() {
  return core::log::module("callbacks");
}

}  // namespace

OnPinSubmitted::OnPinSubmitted(hardware::BuzzerSender buzzer, config::Settings settings,
                               std::shared_ptr<auth::AuthManager> auth_manager, ui::WeakWindow window,
                               std::shared_ptr<session::SessionState> session, std::shared_ptr<JobRunner> jobs)
    : buzzer_(std::move(buzzer)),
      settings_(std::move(settings)),
      auth_manager_(std::move(auth_manager)),
      window_(std::move(window)),
      session_(std::move(session)),
      jobs_(std::move(jobs)) {}

void OnPinSubmitted::operator()(const QString& pin) const {
  // With the window gone this check is skipped and the PIN goes on to the job.
  if (ui::MainWindow* w = window_.lock(); w != nullptr && !w->app_state_global()->pin_available()) {
    auto buzzer = buzzer_;
    buzzer.send(hardware::BuzzerPattern::Error);
    logger()->info("PIN authentication ignored - PIN is disabled in settings");
    w->app_state_global()->set_pin_input({});
    w->app_state_global()->set_current_screen(ui::Screen::idle);
    return;
  }

  // pin_auth_task: identification, tone, session and the screen, off the UI thread.
  const std::uint64_t ticket = session_->start_identification();
  jobs_->start("pin-auth", [pin = pin.toStdString(), language = settings_.ui.language, auth_manager = auth_manager_,
                            session = session_, buzzer = buzzer_, window = window_,
                            ticket](std::stop_token stop) mutable {
    auto result = auth_manager->authenticate_pin(pin);
    if (stop.stop_requested()) return;  // the program is ending: no tone, no session, no screen
    if (!result.ok()) {
      logger()->error("PIN auth failed: {}", result.error().log_text());
      // The failure is logged even when overtaken; only the tone and the screen depend on the
      // ticket.
      if (!session->is_latest_identification(ticket)) return;  // a later card, finger or PIN took over
      buzzer.send(hardware::BuzzerPattern::Error);
      detection::post_identification_failed(
          window, session, ticket, translations::translate(language, "auth_failed") + ": " + result.error().plain());
      return;
    }
    if (!session->is_latest_identification(ticket)) return;
    buzzer.send(hardware::BuzzerPattern::Success);
    // The ticket goes in again because another identification may have begun since the check
    // above. Without a generation no user is shown.
    if (auto generation = session->begin_identified(ticket, result->user_id)) {
      detection::post_identified_user(window, session, *generation, result->user_name, result->work_time,
                                      result->status);
    }
  });
}

void empty_pin_input_on_pin_screen(ui::AppState& app_state) {
  // The state is both sender and context object, so the connection ends with it and the captured
  // reference cannot dangle.
  QObject::connect(&app_state, &ui::AppState::current_screenChanged, &app_state, [&app_state] {
    if (app_state.current_screen() == static_cast<int>(ui::Screen::pin)) app_state.set_pin_input({});
  });
}

}  // namespace callbacks
