/*
 * Saves the three login method switches from the admin screen and then updates what the idle
 * screen offers. The switches are read from the UI state into a copy of the shared settings, which
 * replaces the original only after the file is written.
 */
#include "callbacks/admin_settings.h"

#include <utility>

#include "config/config_file.h"
#include "core/logging.h"
#include "ui/app_state.h"
#include "ui/main_window.h"

namespace callbacks {

OnAdminSettingsSaved::OnAdminSettingsSaved(hardware::BuzzerSender buzzer,
                                           std::shared_ptr<config::Settings> saved_settings, ui::WeakWindow window,
                                           bool nfc_reader_available, bool fingerprint_worker_running)
    : buzzer_(std::move(buzzer)),
      saved_settings_(std::move(saved_settings)),
      window_(std::move(window)),
      nfc_reader_available_(nfc_reader_available),
      fingerprint_worker_running_(fingerprint_worker_running) {}

void OnAdminSettingsSaved::operator()() const {
  ui::MainWindow* w = window_.lock();
  if (w == nullptr) return;
  ui::AppState& state = *w->app_state_global();
  // Each switch is read once, so the file, the idle screen and the log line all use the same
  // values.
  const bool pin = state.admin_pin_enabled();
  const bool nfc = state.admin_nfc_enabled();
  const bool fingerprint = state.admin_fingerprint_enabled();

  // Copying the whole configuration carries along values that other handlers saved, such as a new
  // language or PIN hash.
  config::Settings next = *saved_settings_;
  next.auth.pin_enabled = pin;
  next.auth.nfc_enabled = nfc;
  next.auth.fingerprint_enabled = fingerprint;
  auto buzzer = buzzer_;
  auto logger = core::log::module("callbacks");
  if (auto saved = config::save_config(next); !saved.ok()) {
    buzzer.send(hardware::BuzzerPattern::Error);
    logger->error("Failed to save admin settings: {}", saved.error().plain());
    return;
  }
  *saved_settings_ = std::move(next);

  state.set_pin_available(pin);
  // With NFC switched on but no reader opened, the file stores true while the idle screen gets
  // false. The fingerprint line works the same way.
  state.set_nfc_available(nfc && nfc_reader_available_);
  state.set_fingerprint_available(fingerprint && fingerprint_worker_running_);
  buzzer.send(hardware::BuzzerPattern::Success);
  logger->info("Admin settings saved and applied: PIN={}, NFC={}, Fingerprint={}", pin, nfc, fingerprint);
}

}  // namespace callbacks
