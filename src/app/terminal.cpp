#include "app/terminal.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

#include "api/client.h"
#include "api/sync_loop.h"
#include "app/background_tasks.h"
#include "app/clock_timer.h"
#include "app/fingerprint_events.h"
#include "app/status_timer.h"
#include "app/ui_callbacks.h"
#include "auth/auth_manager.h"
#include "auth/fingerprint/worker.h"
#include "auth/nfc/poller.h"
#include "auth/nfc/reader.h"
#include "callbacks/admin_pin_hash_cell.h"
#include "callbacks/job_runner.h"
#include "callbacks/support_tunnel.h"
#include "callbacks/support_tunnel_slot.h"
#include "core/exit_guard.h"
#include "core/logging.h"
#include "core/owned_thread.h"
#include "detection/nfc_detection.h"
#include "hardware/manager.h"
#include "hardware/pwm_guard.h"
#include "session/session_state.h"
#include "storage/database.h"
#include "storage/database_path.h"
#include "ui/app_state.h"
#include "ui/apply_translations.h"
#include "ui/display_connection.h"
#include "ui/main_window.h"

namespace app {
namespace {

using namespace std::chrono_literals;

auto logger() {
  return core::log::module("");
}

// How long shutdown waits for one thread or task to end.
constexpr std::chrono::milliseconds kStopDeadline = 1000ms;
// How long the stop at an exit() from inside the event loop may take in all before the process
// ends regardless.
constexpr std::chrono::milliseconds kExitStopDeadline = 5000ms;

// Everything the running terminal holds. Members are declared in the order they are made, so the
// destructor releases them in reverse: timers, the window, the devices, the REST client, the
// database and the settings last. Every thread and task is stopped and joined before that, so none
// of them outlives what it uses.
class Terminal {
 public:
  Terminal(config::Settings settings, const DeviceAccess& devices)
      : settings_(std::move(settings)), devices_(devices) {}
  ~Terminal() { stop_tasks(); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  core::Status start();
  core::Status run();

 private:
  core::Status open_store();
  void open_devices();
  core::Status open_window();
  void check_connection();
  void start_tasks();
  void stop_tasks();
  void stop_at_exit(const ui::DisplayConnection& display);

  config::Settings settings_;
  const DeviceAccess& devices_;
  std::shared_ptr<storage::Database> database_;
  std::shared_ptr<session::SessionState> session_;
  std::shared_ptr<api::ApiClient> api_;
  std::shared_ptr<hardware::HardwareManager> hardware_;
  hardware::BuzzerSender buzzer_;
  std::unique_ptr<auth::nfc::Mfrc522> reader_;  // until the card poller takes it
  bool reader_opened_ = false;
  std::shared_ptr<auth::AuthManager> auth_;
  std::shared_ptr<std::atomic<bool>> fingerprint_paused_;
  std::optional<auth::fingerprint::FingerprintWorker> fingerprint_;
  std::unique_ptr<ui::MainWindow> window_;
  ui::WeakWindow ui_;
  std::shared_ptr<callbacks::AdminPinHashCell> admin_pin_hash_;
  std::shared_ptr<callbacks::SupportTunnelSlot> support_tunnel_;
  std::shared_ptr<callbacks::JobRunner> jobs_;
  // Requested when the process ends without a window close (its display gone).
  std::stop_source ending_;
  std::unique_ptr<ClockTimer> clock_;
  std::unique_ptr<StatusTimer> status_;

  // Threads and tasks, stopped by stop_tasks().
  core::OwnedThread card_poller_;
  core::OwnedThread nfc_detection_;
  core::OwnedThread fingerprint_events_;
  core::OwnedThread initial_sync_;
  core::OwnedThread session_timeout_;
  std::unique_ptr<api::SyncLoop> sync_loop_;
};

core::Status Terminal::open_store() {
  auto database = storage::Database::open(storage::database_path(), settings_.terminal);
  if (!database) return std::move(database).error();
  database_ = std::move(*database);
  logger()->info("Database initialized");

  session_ = std::make_shared<session::SessionState>();

  auto api = api::ApiClient::create(settings_, database_);
  if (!api) return std::move(api).error();
  api_ = std::move(*api);
  logger()->info("API client initialized for: {}", settings_.api.base_url);
  return {};
}

void Terminal::open_devices() {
  hardware_ =
      hardware::HardwareManager::create(devices_.gpio(), settings_.hardware, devices_.layer,
                                        devices_.buzzer_sleep ? devices_.buzzer_sleep : hardware::real_sleeper());
  logger()->info("Hardware manager initialized");
  buzzer_ = hardware::start_buzzer(*hardware_);

  reader_ = auth::nfc::init_nfc_reader(settings_, devices_.nfc);
  reader_opened_ = reader_ != nullptr;
  auth_ = std::make_shared<auth::AuthManager>(settings_, api_, database_);
  logger()->info("Authentication manager ready");

  fingerprint_paused_ = std::make_shared<std::atomic<bool>>(false);
  if (settings_.auth.fingerprint_enabled) {
    fingerprint_ = auth::fingerprint::FingerprintWorker::spawn(settings_, fingerprint_paused_, devices_.fingerprint);
    if (fingerprint_) {
      logger()->info("Fingerprint thread started");
    } else {
      logger()->error("Failed to start fingerprint thread");
    }
  }
}

core::Status Terminal::open_window() {
  auto window = ui::MainWindow::create();
  if (!window) return std::move(window).error();
  window_ = std::move(*window);
  ui_ = window_->as_weak();

  ui::AppState& state = *window_->app_state_global();
  state.set_fingerprint_available(fingerprint_.has_value());
  state.set_nfc_available(reader_opened_ && settings_.auth.nfc_enabled);
  state.set_pin_available(settings_.auth.pin_enabled);

  if (auto applied = ui::apply_translations(*window_, settings_.ui.language); !applied) {
    logger()->warn("Failed to apply translations: {}", applied.error().plain());
  }

  admin_pin_hash_ = std::make_shared<callbacks::AdminPinHashCell>(settings_.auth.admin_pin_hash);
  support_tunnel_ = std::make_shared<callbacks::SupportTunnelSlot>();

  jobs_ = std::make_shared<callbacks::JobRunner>();
  register_ui_callbacks(*window_, UiCallbackContext{
                                      .buzzer = buzzer_,
                                      .terminal_id = settings_.terminal.id,
                                      .settings = settings_,
                                      .session = session_,
                                      .auth_manager = auth_,
                                      .api_client = api_,
                                      .database = database_,
                                      .admin_pin_hash = admin_pin_hash_,
                                      .support_tunnel = support_tunnel_,
                                      .fingerprint_worker = fingerprint_,
                                      .nfc_reader_available = reader_opened_,
                                      .fingerprint_worker_running = fingerprint_.has_value(),
                                      .jobs = jobs_,
                                      .fingerprint_enrollment_timing = {},
                                      .command_deadlines = {},
                                      .process_ending = ending_.get_token(),
                                  });
  return {};
}

void Terminal::check_connection() {
  const ConnectionState state = run_initial_connection_check(*api_);
  show_connection_state(ui_, state);
  logger()->info("Initial connection check: WiFi={}, Server={}", state.network_connected ? "connected" : "disconnected",
                 state.server_reachable ? "online" : "offline");
}

void Terminal::start_tasks() {
  clock_ = start_clock_timer(ui_);
  status_ = start_status_timer(ui_, api_);

  if (reader_) {
    auto [sender, receiver] = auth::nfc::make_nfc_uid_channel();
    card_poller_ = auth::nfc::NfcPoller::spawn(std::move(reader_), std::move(sender));
    nfc_detection_ = detection::spawn_nfc_detection_task(std::move(receiver), api_, database_, ui_, session_, buzzer_);
    logger()->info("NFC detection loop started in dedicated thread");
  }

  if (fingerprint_) {
    fingerprint_events_ =
        spawn_fingerprint_event_task(*fingerprint_, api_, database_, ui_, session_, buzzer_, settings_.terminal.id);
  }
  initial_sync_ = spawn_initial_sync_task(api_);
  sync_loop_ = spawn_sync_loop_task(api_);
  session_timeout_ = spawn_session_timeout_task(ui_, session_, settings_.auth.session_timeout_seconds);
}

core::Status Terminal::start() {
  if (auto opened = open_store(); !opened) return opened;
  open_devices();
  if (auto opened = open_window(); !opened) return opened;
  check_connection();
  start_tasks();
  logger()->info("\u2705 Time Terminal ready!");
  return {};
}

core::Status Terminal::run() {
  core::Status outcome;
  {
    // Qt's X11 platform ends the program with exit() from inside the event loop when the display
    // goes away. While the loop runs, such an exit stops the threads and the buzzer first, and the
    // process ends before anything they use is destroyed.
    const ui::DisplayConnection display = ui::DisplayConnection::of_application();
    // Whatever the stop leaves undone when its deadline passes, the buzzer is off as the process ends.
    const core::ExitGuard guard([this, display] { stop_at_exit(display); }, kExitStopDeadline,
                                hardware::pwm_guard::disable_all);
    outcome = window_->run();
  }
  if (outcome) logger()->info("Time Terminal shutting down...");
  return outcome;
}

void Terminal::stop_at_exit(const ui::DisplayConnection& display) {
  if (display.broken()) {
    logger()->error("Display connection lost, shutting down");
  } else {
    logger()->error("Ended by exit() while running, shutting down");
  }
  // Silent first: the stop may miss its deadline, and the process then ends wherever it stands.
  hardware_->silence_buzzer();
  // The process ends with this stop, so a running system update is not waited for: its package
  // manager finishes on its own, and no later step starts.
  ending_.request_stop();
  stop_tasks();
  // The window itself stays, as its platform has no connection left to take it down with.
  hardware_->stop_buzzer(kStopDeadline);
}

void Terminal::stop_tasks() {
  // Every task is asked first, so their waits end together; then each is joined.
  for (core::OwnedThread* task :
       {&session_timeout_, &initial_sync_, &fingerprint_events_, &nfc_detection_, &card_poller_}) {
    task->request_stop();
  }
  if (sync_loop_) sync_loop_->stop();
  session_timeout_.stop(kStopDeadline);
  initial_sync_.stop(kStopDeadline);
  fingerprint_events_.stop(kStopDeadline);
  card_poller_.stop(kStopDeadline);
  nfc_detection_.stop(kStopDeadline);
  // The tunnel goes first: its end also ends the job that watches it.
  if (support_tunnel_) callbacks::end_support_tunnel_at_exit(*support_tunnel_);
  if (jobs_) jobs_->stop_all(kStopDeadline);
  if (fingerprint_) fingerprint_->stop(kStopDeadline);
}

}  // namespace

core::Status run_configured_terminal(config::Settings settings, const DeviceAccess& devices) {
  Terminal terminal(std::move(settings), devices);
  if (auto started = terminal.start(); !started) return started;
  return terminal.run();
}

}  // namespace app
