/*
 * Runs the action that the user has just confirmed. The id is taken out of the UI state and looked
 * up in a table that gives its log line, its optional click tone and the function to call.
 */
#include "callbacks/confirm_action.h"

#include <optional>
#include <string>

#include "core/logging.h"
#include "ui/app_state.h"
#include "ui/main_window.h"

namespace callbacks {

void on_confirm_action(ui::AppState& state, hardware::BuzzerSender& buzzer, const ConfirmActions& actions) {
  const std::string id = state.confirm_action().toStdString();
  // Emptying the id before the action runs means that an id set by the action itself is not wiped
  // afterwards.
  state.set_confirm_action(QString());

  struct Row {
    const char* id;
    bool click;
    const char* line;
    // A reference avoids copying each function; the table lives only for this call, during which
    // actions stays valid.
    const std::function<void()>& action;
  };
  const Row rows[] = {
      {"clear-fingerprints", false, "Confirmed: clearing all fingerprints", actions.clear_fingerprints},
      {"reboot", true, "Confirmed: rebooting system", actions.reboot},
      {"shutdown", true, "Confirmed: shutting down system", actions.shutdown},
      {"register-key", false, "Confirmed: registering support key", actions.register_key},
      {"start-support", false, "Confirmed: starting remote support tunnel", actions.start_support},
      {"stop-support", false, "Confirmed: stopping remote support tunnel", actions.stop_support},
  };
  auto logger = core::log::module("callbacks");
  for (const Row& row : rows) {
    if (id != row.id) continue;
    if (row.click) (void)buzzer.send(hardware::BuzzerPattern::Click);
    logger->info("{}", row.line);
    // Calling an empty std::function would throw, so an unset action ends after its log line.
    if (row.action) row.action();
    return;
  }
  logger->warn("Unknown confirm action: {}", id);
}

void OnConfirmAction::operator()() const {
  ui::MainWindow* w = window_.lock();
  if (w == nullptr) return;
  auto buzzer = buzzer_;
  on_confirm_action(*w->app_state_global(), buzzer, actions_);
}

}  // namespace callbacks
