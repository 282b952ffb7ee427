/*
 * Handles leaving the admin area and choosing a language, and clears the PIN change dialog
 * whenever the admin screen is left. The two handlers run only while the window can still be
 * locked. A language change is applied to the window first and then saved through the settings
 * shared with the other admin handlers.
 */
#include "callbacks/admin_exit_language.h"

#include <QObject>

#include <string>
#include <utility>

#include "config/config_file.h"
#include "core/logging.h"
#include "ui/app_state.h"
#include "ui/apply_translations.h"
#include "ui/main_window.h"

namespace callbacks {
namespace {

auto logger() {
  return core::log::module("callbacks");
}

}  // namespace

OnExitAdmin::OnExitAdmin(hardware::BuzzerSender buzzer, ui::WeakWindow window)
    : buzzer_(std::move(buzzer)), window_(std::move(window)) {}

void OnExitAdmin::operator()() const {
  // Inside a const operator() the member is const, so the tone is sent through a copy.
  auto buzzer = buzzer_;
  buzzer.send(hardware::BuzzerPattern::Click);
  logger()->info("Exiting admin mode");
  ui::MainWindow* w = window_.lock();
  if (w == nullptr) return;
  ui::AppState& state = *w->app_state_global();
  state.set_admin_mode(false);
  state.set_current_screen(ui::Screen::idle);
}

OnLanguageChanged::OnLanguageChanged(hardware::BuzzerSender buzzer, SavedSettings settings, ui::WeakWindow window)
    : buzzer_(std::move(buzzer)), settings_(std::move(settings)), window_(std::move(window)) {}

void OnLanguageChanged::operator()(const QString& language) const {
  const std::string code = language.toStdString();
  logger()->info("Language changed to: {}", code);
  ui::MainWindow* w = window_.lock();
  if (w == nullptr) return;
  if (auto applied = ui::apply_translations(*w, code); !applied.ok()) {
    logger()->warn("Failed to apply translations: {}", applied.error().plain());
  }

  // The change is made on a copy, so a failed save leaves the shared settings with the old
  // language. The texts switched above are not switched back.
  config::Settings changed = *settings_;
  changed.ui.language = code;
  auto buzzer = buzzer_;
  if (auto saved = config::save_config(changed); !saved.ok()) {
    buzzer.send(hardware::BuzzerPattern::Error);
    logger()->error("Failed to save language setting: {}", saved.error().plain());
    return;
  }
  *settings_ = std::move(changed);
  buzzer.send(hardware::BuzzerPattern::Click);
  logger()->info("Language setting saved");
}

void close_admin_pin_dialog_on_leaving_admin(ui::AppState& app_state) {
  // The state object is also the connection's context, so the connection ends with it and the
  // captured pointer cannot outlive it.
  QObject::connect(&app_state, &ui::AppState::current_screenChanged, &app_state, [state = &app_state] {
    if (state->current_screen() == static_cast<int>(ui::Screen::admin)) return;
    state->set_admin_pin_dialog_visible(false);
    state->set_admin_pin_input({});
    state->set_admin_pin_error({});
  });
}

}  // namespace callbacks
