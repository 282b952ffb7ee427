#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "api/client.h"
#include "auth/auth_manager.h"
#include "auth/fingerprint/worker.h"
#include "callbacks/admin_pin_hash_cell.h"
#include "callbacks/command_deadlines.h"
#include "callbacks/fingerprint_enrollment.h"
#include "callbacks/job_runner.h"
#include "callbacks/support_tunnel_slot.h"
#include "config/settings.h"
#include "hardware/buzzer.h"
#include "session/session_state.h"
#include "storage/database.h"

namespace ui {
class MainWindow;
}

namespace app {

// What start-up hands to the callback registration; each handler keeps only the members it needs.
struct UiCallbackContext {
  hardware::BuzzerSender buzzer;
  std::string terminal_id;  // no handler keeps it
  config::Settings settings;
  std::shared_ptr<session::SessionState> session;
  std::shared_ptr<auth::AuthManager> auth_manager;
  std::shared_ptr<api::ApiClient> api_client;
  std::shared_ptr<storage::Database> database;
  std::shared_ptr<callbacks::AdminPinHashCell> admin_pin_hash;
  std::shared_ptr<callbacks::SupportTunnelSlot> support_tunnel;
  std::optional<auth::fingerprint::FingerprintWorker> fingerprint_worker;  // only while the worker runs
  bool nfc_reader_available = false;
  bool fingerprint_worker_running = false;
  // Runs the handlers' off-thread work. Registration makes one when it is empty; start-up may pass
  // its own to stop the jobs at shutdown before the window goes.
  std::shared_ptr<callbacks::JobRunner> jobs;
  // The waits of a fingerprint enrolment (tests shorten them).
  callbacks::FingerprintEnrollmentTiming fingerprint_enrollment_timing;
  // How long each external command may run (tests shorten them).
  callbacks::CommandDeadlines command_deadlines;
  // Requested when the process ends without waiting for what runs (its display gone): a system
  // update then leaves its running step to finish on its own.
  std::stop_token process_ending = {};
};

// Installs the handlers of the nineteen AppState callbacks and of the keyboard's key callback,
// once, on the main thread, before the event loop runs. The handlers live in the globals until the
// window is destroyed.
void register_ui_callbacks(ui::MainWindow& window, UiCallbackContext context);

}  // namespace app
