#include "app/ui_callbacks.h"

#include <utility>

#include "callbacks/admin_exit_language.h"
#include "callbacks/admin_login.h"
#include "callbacks/admin_settings.h"
#include "callbacks/confirm_action.h"
#include "callbacks/fingerprint_enrollment.h"
#include "callbacks/fingerprint_enrollments.h"
#include "callbacks/fingerprint_erase.h"
#include "callbacks/keyboard_key.h"
#include "callbacks/nfc_enrollment.h"
#include "callbacks/pin_submission.h"
#include "callbacks/power_commands.h"
#include "callbacks/return_to_idle.h"
#include "callbacks/support_key.h"
#include "callbacks/support_tunnel.h"
#include "callbacks/system_update.h"
#include "callbacks/time_action.h"
#include "callbacks/wifi.h"
#include "ui/app_state.h"
#include "ui/keyboard_global.h"
#include "ui/main_window.h"

namespace app {

void register_ui_callbacks(ui::MainWindow& window, UiCallbackContext context) {
  UiCallbackContext& c = context;
  if (!c.jobs) c.jobs = std::make_shared<callbacks::JobRunner>();
  ui::AppState& app_state = *window.app_state_global();
  ui::KeyboardGlobal& keyboard = *window.keyboard_global();
  const std::string& language = c.settings.ui.language;
  // The three handlers that change and save the configuration share this one copy, so no save
  // puts back a value that another of them changed earlier in the run. Touched on the UI thread only.
  const auto saved_settings = std::make_shared<config::Settings>(c.settings);

  // 1. pin_submitted
  app_state.on_pin_submitted(
      callbacks::OnPinSubmitted(c.buzzer, c.settings, c.auth_manager, window.as_weak(), c.session, c.jobs));
  callbacks::empty_pin_input_on_pin_screen(app_state);

  // 2. request_clock_action
  app_state.on_request_clock_action(
      callbacks::OnClockAction(c.buzzer, language, c.api_client, window.as_weak(), c.session, c.jobs));

  // 3. back_to_idle
  app_state.on_back_to_idle(callbacks::OnBackToIdle(c.session, window.as_weak()));

  // Rows 4 to 19 are connected here as their handlers are built; until then the callback does
  // nothing. Each block names what its handler keeps.

  // 4. start_fingerprint_enrollment -- buzzer, language, window, session, api_client, fingerprint_worker
  // 5. cancel_fingerprint_enrollment -- session, window, fingerprint_worker
  // Both share one flow, which knows the current enrolment and sorts the worker's events to them.
  {
    auto flow = std::make_shared<callbacks::FingerprintEnrollmentFlow>(callbacks::FingerprintEnrollmentFlow::Inputs{
        c.buzzer, language, c.session, c.api_client,
        std::make_shared<callbacks::FingerprintEnrollments>(c.fingerprint_worker), window.as_weak(), c.jobs,
        c.fingerprint_enrollment_timing});
    app_state.on_start_fingerprint_enrollment(callbacks::OnStartFingerprintEnrollment(flow));
    app_state.on_cancel_fingerprint_enrollment(callbacks::OnCancelFingerprintEnrollment(flow));
  }

  // 6. start_nfc_enrollment -- language, window, session
  app_state.on_start_nfc_enrollment(callbacks::OnStartNfcEnrollment(language, c.session, window.as_weak()));

  // 7. cancel_nfc_enrollment -- session, window
  app_state.on_cancel_nfc_enrollment(callbacks::OnCancelNfcEnrollment(c.session, window.as_weak()));

  // 8. save_admin_settings -- buzzer, saved_settings, window, nfc_reader_available, fingerprint_worker_running
  app_state.on_save_admin_settings(callbacks::OnAdminSettingsSaved(
      c.buzzer, saved_settings, window.as_weak(), c.nfc_reader_available, c.fingerprint_worker_running));

  // 9. change_admin_pin -- buzzer, saved_settings, admin_pin_hash, window
  app_state.on_change_admin_pin(
      callbacks::OnChangeAdminPin(c.buzzer, saved_settings, c.admin_pin_hash, window.as_weak(), language));

  // 10. language_selected -- buzzer, saved_settings, window
  app_state.on_language_selected(callbacks::OnLanguageChanged(c.buzzer, saved_settings, window.as_weak()));

  // 11. clear_fingerprints -- buzzer, settings, fingerprint_worker (the erase goes through it while it runs)
  app_state.on_clear_fingerprints(
      callbacks::OnClearFingerprints(c.buzzer, c.settings.hardware, c.fingerprint_worker, c.jobs));

  // 12. wifi_scan -- window
  app_state.on_wifi_scan(callbacks::OnWifiScan(window.as_weak(), c.jobs, {}, c.command_deadlines));

  // 13. wifi_connect -- buzzer, window
  app_state.on_wifi_connect(callbacks::OnWifiConnect(c.buzzer, window.as_weak(), c.jobs,
                                                     callbacks::refresh_admin_network_info, {}, c.command_deadlines));

  // 14. start_system_update -- buzzer, window
  app_state.on_start_system_update(callbacks::OnSystemUpdate(
      c.buzzer, window.as_weak(), c.jobs, callbacks::SystemUpdateOptions{.process_ending = c.process_ending}));

  // 15. request_reboot -- buzzer
  app_state.on_request_reboot(callbacks::OnPowerRequest(callbacks::on_reboot, c.buzzer, c.jobs));

  // 16. request_shutdown -- buzzer
  app_state.on_request_shutdown(callbacks::OnPowerRequest(callbacks::on_shutdown, c.buzzer, c.jobs));

  // 17. action_confirmed -- buzzer, settings, window, support_tunnel, fingerprint_worker
  {
    callbacks::ConfirmActions confirmed;
    confirmed.clear_fingerprints = [buzzer = c.buzzer, hardware = c.settings.hardware, worker = c.fingerprint_worker,
                                    jobs = c.jobs] { callbacks::erase_fingerprints(hardware, worker, buzzer, *jobs); };
    confirmed.reboot = [jobs = c.jobs] { callbacks::start_power_command(*jobs, "reboot"); };
    confirmed.shutdown = [jobs = c.jobs] { callbacks::start_power_command(*jobs, "poweroff"); };
    // The support actions work on the configuration loaded at start-up.
    confirmed.register_key = [buzzer = c.buzzer, settings = c.settings, window = window.as_weak(), jobs = c.jobs,
                              deadlines = c.command_deadlines] {
      callbacks::register_support_key_confirmed(buzzer, settings, window, *jobs, deadlines);
    };
    confirmed.start_support = [buzzer = c.buzzer, settings = c.settings, window = window.as_weak(),
                               tunnel = c.support_tunnel, jobs = c.jobs] {
      callbacks::start_support_confirmed(buzzer, settings, window, tunnel, *jobs);
    };
    confirmed.stop_support = [buzzer = c.buzzer, window = window.as_weak(), tunnel = c.support_tunnel] {
      callbacks::stop_support_confirmed(buzzer, window, *tunnel);
    };
    app_state.on_action_confirmed(callbacks::OnConfirmAction(c.buzzer, window.as_weak(), std::move(confirmed)));
  }

  // 18. admin_login -- buzzer, saved_settings, database, window, admin_pin_hash (it shows the values
  //     in effect, including those saved from the admin area during this run), session (it ends)
  app_state.on_admin_login(callbacks::OnAdminLogin(c.buzzer, saved_settings, c.database, c.admin_pin_hash, c.session,
                                                   window.as_weak(), language, c.jobs, c.command_deadlines));

  // 19. exit_admin -- buzzer, window
  app_state.on_exit_admin(callbacks::OnExitAdmin(c.buzzer, window.as_weak()));
  callbacks::close_admin_pin_dialog_on_leaving_admin(app_state);

  // 20. keyboard_key (KeyboardGlobal)
  keyboard.on_keyboard_key(callbacks::OnKeyboardKey(window.as_weak()));

  // `context` goes out of scope here, releasing its own references; the handlers keep theirs.
}

}  // namespace app
