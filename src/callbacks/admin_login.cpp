/*
 * Checks the admin PIN, fills and shows the admin screen, and changes that PIN. A login takes the
 * hash from the shared cell, ends the employee session, copies the saved settings into the UI
 * state and starts a job for the values that take longer to read. A PIN change goes to the
 * configuration file first, then to the shared settings and last to the cell, which is where the
 * next login looks.
 */
#include "callbacks/admin_login.h"

#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <utility>

#include "auth/pin_hash.h"
#include "callbacks/network_info.h"
#include "callbacks/ui_job.h"
#include "config/config_file.h"
#include "core/logging.h"
#include "core/version.h"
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

// Day.month.year hours:minutes in UTC, zero-padded.
std::string utc_text(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // tm_mon counts from 0 and tm_year from 1900, so tm_mon 2 and tm_year 124 on day 5 at 07:04 give
  // "05.03.2024 07:04".
  return fmt::format("{:02}.{:02}.{:04} {:02}:{:02}", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900, tm.tm_hour,
                     tm.tm_min);
}

// A missing path and one whose status cannot be read both give false without an exception. A
// directory counts as existing too.
bool file_exists(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(status);
}

// What the admin screen shows from the database and the network, read off the UI thread.
struct AdminInfo {
  // Either a formatted UTC time or the translated "never" text.
  std::string last_sync;
  int cached_users = 0;
  int pending_entries = 0;
  NetworkInfo network;
};

// Exactly six bytes, each an ASCII digit.
bool valid_admin_pin(const std::string& pin) {
  // The size counts UTF-8 bytes: three Arabic-Indic digits of two bytes each pass this test and
  // are turned away by the range test below.
  if (pin.size() != 6) return false;
  for (const char c : pin) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

// The initialisers follow the order of the members in the class, where session_ comes before
// admin_pin_hash_, not the order of the parameters.
OnAdminLogin::OnAdminLogin(hardware::BuzzerSender buzzer, SavedSettings settings,
                           std::shared_ptr<storage::Database> database,
                           std::shared_ptr<callbacks::AdminPinHashCell> admin_pin_hash,
                           std::shared_ptr<session::SessionState> session, ui::WeakWindow window,
                           std::string start_language, std::shared_ptr<JobRunner> jobs, CommandDeadlines deadlines)
    : buzzer_(std::move(buzzer)),
      settings_(std::move(settings)),
      database_(std::move(database)),
      session_(std::move(session)),
      admin_pin_hash_(std::move(admin_pin_hash)),
      window_(std::move(window)),
      start_language_(std::move(start_language)),
      jobs_(std::move(jobs)),
      deadlines_(deadlines) {}

void OnAdminLogin::operator()(const QString& pin) const {
  ui::MainWindow* w = window_.lock();
  if (w == nullptr) return;
  ui::AppState& state = *w->app_state_global();
  auto buzzer = buzzer_;

  // get() returns a copy made under the cell's lock, so the comparison below works on one
  // consistent hash even if set() runs meanwhile.
  const std::optional<std::string> stored = admin_pin_hash_->get();
  if (!stored) {
    buzzer.send(hardware::BuzzerPattern::Error);
    logger()->info("Admin login failed - no admin PIN configured");
    state.set_admin_login_message(QStringLiteral("Kein Admin-PIN konfiguriert"));
    state.set_admin_login_pin({});
    return;
  }
  // The PIN is converted to UTF-8 and hashed just as OnChangeAdminPin does it. Both sides must
  // keep the same conversion, or a newly set PIN would no longer match.
  if (!auth::pin_matches_hash(pin.toStdString(), *stored)) {
    buzzer.send(hardware::BuzzerPattern::Error);
    logger()->info("Admin login failed - wrong PIN");
    state.set_admin_login_message(qt(translations::translate(start_language_, "auth_failed")));
    state.set_admin_login_pin({});
    return;
  }

  buzzer.send(hardware::BuzzerPattern::Success);
  logger()->info("Admin login successful - showing admin settings");
  // The employee who stood here before is gone: no time-out, late result or half-typed PIN of theirs
  // may reach the admin screen or survive it.
  session_->clear();
  state.set_user_name({});
  state.set_work_time({});
  state.set_work_state({});
  state.set_pin_input({});
  // This refers to the shared settings, so the screen shows what other handlers saved during this
  // run.
  const config::Settings& settings = *settings_;
  state.set_admin_login_visible(false);
  state.set_admin_login_pin({});
  state.set_admin_login_message({});
  state.set_admin_mode(true);
  state.set_admin_tab(ui::AdminTab::system);
  state.set_admin_terminal_id(qt(settings.terminal.id));
  state.set_admin_terminal_name(qt(settings.terminal.name));
  state.set_admin_company(qt(settings.terminal.company));
  state.set_app_version(QString::fromLatin1(core::kVersion));

  // What a job reads below; nothing of an earlier visit stays on screen meanwhile.
  state.set_last_sync_text({});
  state.set_admin_cached_users(0);
  state.set_admin_pending_entries(0);
  state.set_admin_public_ip({});
  state.set_admin_wifi_ssid({});
  state.set_admin_lan_ip({});

  // These three properties hold the configured switches, whether or not the device is there.
  // OnAdminSettingsSaved reads the same properties back when it saves.
  state.set_admin_pin_enabled(settings.auth.pin_enabled);
  state.set_admin_nfc_enabled(settings.auth.nfc_enabled);
  state.set_admin_fingerprint_enabled(settings.auth.fingerprint_enabled);
  // The saved language can be newer than start_language_, which the messages made in this handler
  // still use.
  state.set_current_language(qt(settings.ui.language));

  state.set_support_configured(settings.support_configured());
  if (settings.support && settings.support->vps_host) state.set_support_vps_host(qt(*settings.support->vps_host));
  // The support settings are tested first because the key path is read through them. Both the
  // private key file and its ".pub" partner must exist.
  const bool key_files = settings.support && file_exists(settings.support->ssh_key_path) &&
                         file_exists(settings.support->ssh_key_path + ".pub");
  state.set_support_key_registered(key_files);

  // The screen is switched only after the properties are filled, so it does not open with values
  // from an earlier visit.
  state.set_current_screen(ui::Screen::admin);

  // The first function runs off the UI thread, so it captures copies and leaves the UI state
  // alone; the "never" text is translated beforehand for it. The second receives the finished
  // AdminInfo together with the window and does all the property writes.
  run_ui_job(
      *jobs_, "admin-info", window_,
      [database = database_, never = translations::translate(start_language_, "never"), deadlines = deadlines_] {
        AdminInfo info;
        info.last_sync = never;
        // The result must be ok before its optional is looked at. A failed read and a database
        // without a sync time both keep the "never" text.
        if (auto when = database->last_sync(); when.ok() && when->has_value()) info.last_sync = utc_text(**when);
        const auto users = database->user_count();
        // A failed count is shown as 0, the same as an empty table.
        info.cached_users = users.ok() ? static_cast<int>(*users) : 0;
        const auto pending = database->offline_queue_size();
        info.pending_entries = pending.ok() ? static_cast<int>(*pending) : 0;
        info.network = network_info(deadlines.network_info);
        return info;
      },
      [](ui::MainWindow& main, AdminInfo info) {
        ui::AppState& shown = *main.app_state_global();
        shown.set_last_sync_text(qt(info.last_sync));
        shown.set_admin_cached_users(info.cached_users);
        shown.set_admin_pending_entries(info.pending_entries);
        shown.set_admin_public_ip(qt(info.network.public_ip));
        shown.set_admin_wifi_ssid(qt(info.network.wifi_ssid));
        shown.set_admin_lan_ip(qt(info.network.lan_ips));
      });
}

OnChangeAdminPin::OnChangeAdminPin(hardware::BuzzerSender buzzer, SavedSettings settings,
                                   std::shared_ptr<callbacks::AdminPinHashCell> admin_pin_hash, ui::WeakWindow window,
                                   std::string start_language)
    : buzzer_(std::move(buzzer)),
      settings_(std::move(settings)),
      admin_pin_hash_(std::move(admin_pin_hash)),
      window_(std::move(window)),
      start_language_(std::move(start_language)) {}

void OnChangeAdminPin::operator()(const QString& pin) const {
  ui::MainWindow* w = window_.lock();
  if (w == nullptr) return;
  ui::AppState& state = *w->app_state_global();
  auto buzzer = buzzer_;
  // The outcome of the previous attempt is cleared first, so a message or success flag seen
  // afterwards belongs to this one.
  state.set_admin_pin_error({});
  state.set_admin_pin_changed(false);

  const std::string text = pin.toStdString();
  if (!valid_admin_pin(text)) {
    buzzer.send(hardware::BuzzerPattern::Error);
    state.set_admin_pin_error(qt(translations::translate(start_language_, "admin_pin_invalid")));
    return;
  }

  // The change is written from a copy, so a failed save leaves the configuration in effect as it was.
  config::Settings changed = *settings_;
  changed.auth.admin_pin_hash = auth::hash_pin(text);
  logger()->info("Saving admin PIN to config: {}", config::config_path_text(changed));
  if (auto saved = config::save_config(changed); !saved.ok()) {
    buzzer.send(hardware::BuzzerPattern::Error);
    logger()->error("Failed to save admin PIN: {}", saved.error().plain());
    state.set_admin_pin_error(qt("Speichern fehlgeschlagen: " + saved.error().plain()));
    return;
  }
  *settings_ = std::move(changed);
  // The cell is set only once the file is written, so a failed save leaves the old PIN valid for
  // login. From here on OnAdminLogin compares against the new hash.
  admin_pin_hash_->set(settings_->auth.admin_pin_hash);
  buzzer.send(hardware::BuzzerPattern::Success);
  logger()->info("Admin PIN changed successfully");
  state.set_admin_pin_changed(true);
  // Only a successful change gets here; both error returns above leave the dialog and its digits
  // as they are.
  state.set_admin_pin_input({});
  state.set_admin_pin_dialog_visible(false);
}

}  // namespace callbacks
