#include "callbacks/pin_submission.h"

#include <utility>

#include "callbacks/ui_job.h"
#include "core/logging.h"
#include "translations/translations.h"
#include "ui/app_state.h"
#include "ui/main_window.h"

namespace callbacks {
namespace {

auto logger() {
  return core::log::module("callbacks");
}

QString qt(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

OnPinSubmitted::OnPinSubmitted(hardware::BuzzerSender buzzer, config::Settings settings,
                               std::shared_ptr<auth::AuthManager> auth_manager, ui::WeakWindow window,
                               std::shared_ptr<core::SessionState> session, std::shared_ptr<JobRunner> jobs)
    : buzzer_(std::move(buzzer)),
      settings_(std::move(settings)),
      auth_manager_(std::move(auth_manager)),
      window_(std::move(window)),
      session_(std::move(session)),
      jobs_(std::move(jobs)) {}

void OnPinSubmitted::operator()(const QString& pin) const {
  if (ui::MainWindow* w = window_.lock(); w != nullptr && !w->app_state_global()->pin_available()) {
    auto buzzer = buzzer_;
    buzzer.send(hardware::BuzzerPattern::Error);
    logger()->info("PIN authentication ignored - PIN is disabled in settings");
    w->app_state_global()->set_pin_input({});
    w->app_state_global()->set_current_screen(ui::Screen::idle);
    return;
  }

  // pin_auth_task: identification, tone and session off the UI thread, then the screen.
  struct Outcome {
    std::optional<api::IdentifiedUser> user;
    std::string error;
    std::optional<std::uint64_t> generation;  // of the session this identification began
    bool late = false;                        // a later identification started meanwhile
  };
  const std::uint64_t ticket = session_->start_identification();
  run_ui_job(
      *jobs_, "pin-auth", window_,
      [pin = pin.toStdString(), auth_manager = auth_manager_, session = session_, buzzer = buzzer_, ticket]() mutable {
        Outcome outcome;
        auto result = auth_manager->authenticate_pin(pin);
        if (!result.ok()) {
          logger()->error("PIN auth failed: {}", result.error().plain());
          outcome.error = result.error().plain();
          outcome.late = !session->is_latest_identification(ticket);
          if (!outcome.late) buzzer.send(hardware::BuzzerPattern::Error);
          return outcome;
        }
        if (!session->is_latest_identification(ticket)) {
          outcome.late = true;
          return outcome;
        }
        buzzer.send(hardware::BuzzerPattern::Success);
        outcome.generation = session->begin_identified(ticket, result->user_id);
        outcome.late = !outcome.generation.has_value();
        outcome.user = std::move(*result);
        return outcome;
      },
      [session = session_, language = settings_.ui.language, ticket](ui::MainWindow& w, Outcome outcome) {
        if (outcome.late) return;
        ui::AppState& state = *w.app_state_global();
        if (outcome.user) {
          if (session->generation() != *outcome.generation) return;
          state.set_user_name(qt(outcome.user->user_name));
          state.set_work_time(qt(outcome.user->work_time));
          state.set_work_state(qt(outcome.user->status));
          state.set_current_screen(ui::Screen::action);
          state.set_pin_input({});
          return;
        }
        if (!session->is_latest_identification(ticket)) return;
        state.set_error_message(qt(translations::translate(language, "auth_failed") + ": " + outcome.error));
        state.set_current_screen(ui::Screen::error);
        state.set_pin_input({});
      });
}

void empty_pin_input_on_pin_screen(ui::AppState& app_state) {
  QObject::connect(&app_state, &ui::AppState::current_screenChanged, &app_state, [&app_state] {
    if (app_state.current_screen() == static_cast<int>(ui::Screen::pin)) app_state.set_pin_input({});
  });
}

}  // namespace callbacks
