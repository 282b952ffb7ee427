#pragma once

#include <QString>

#include <memory>
#include <string>

#include "auth/auth_manager.h"
#include "callbacks/job_runner.h"
#include "config/settings.h"
#include "hardware/buzzer.h"
#include "session/session_state.h"
#include "ui/post.h"

namespace ui {
class AppState;
}

namespace callbacks {

// Handler of `pin_submitted`: refuses the PIN while PIN entry is switched off, otherwise
// identifies it off the UI thread (`pin_auth_task`) and shows the outcome.
class OnPinSubmitted {
 public:
  OnPinSubmitted(hardware::BuzzerSender buzzer, config::Settings settings,
                 std::shared_ptr<auth::AuthManager> auth_manager, ui::WeakWindow window,
                 std::shared_ptr<session::SessionState> session, std::shared_ptr<JobRunner> jobs);

  void operator()(const QString& pin) const;

 private:
  hardware::BuzzerSender buzzer_;
  config::Settings settings_;
  std::shared_ptr<auth::AuthManager> auth_manager_;
  ui::WeakWindow window_;
  std::shared_ptr<session::SessionState> session_;
  std::shared_ptr<JobRunner> jobs_;
};

// Opening the PIN screen starts from an empty entry, whatever was typed before.
void empty_pin_input_on_pin_screen(ui::AppState& app_state);

}  // namespace callbacks
