/*
 * Scans for wireless networks and joins one by running nmcli on job threads, with the results
 * written to the UI state on the UI thread. Both handlers set the state to scanning or connecting
 * first and then start a job through run_ui_job, whose second closure moves the screen on. A
 * connect attempt may first look for a saved connection, then runs nmcli, waits, and gathers fresh
 * network details. These come back as a closure, because the slow lookup belongs on the job thread
 * and the writing on the UI thread.
 */
#include "callbacks/wifi.h"

#include <functional>
#include <optional>
#include <utility>

#include "callbacks/error_text.h"
#include "callbacks/network_info.h"
#include "callbacks/nmcli_terse.h"
#include "callbacks/ui_job.h"
#include "core/logging.h"
#include "core/owned_thread.h"
#include "core/run_command.h"
#include "core/utf8.h"
#include "ui/app_state.h"
#include "ui/main_window.h"

namespace callbacks {

namespace {

// Fixed German text, whatever the display language.
constexpr const char* kConnectionFailed = "Verbindung fehlgeschlagen";

using ConnectOutcome = std::variant<std::monostate, std::string>;

// A secured network without typed password and without saved credentials.
struct NeedsPassword {};

// Carries a connect job's result to the UI thread. In the outcome, monostate means connected, a
// string is the failure text for the log, and NeedsPassword means that no connection was tried.
struct ConnectAttempt {
  std::variant<std::monostate, std::string, NeedsPassword> outcome;
  std::function<void(ui::MainWindow&)> show_network_info;  // after a success, when there is one
};

std::shared_ptr<spdlog::logger> logger() {
  return core::log::module("callbacks");
}

// An empty list is shown as well: a scan that failed also arrives here as one, and the screen
// still has to leave the scanning state.
void show_wifi_scan_results(ui::MainWindow& window, const std::vector<ScannedNetwork>& networks) {
  std::vector<ui::WifiNetwork> rows;
  rows.reserve(networks.size());
  for (const ScannedNetwork& network : networks) {
    rows.push_back({QString::fromStdString(network.ssid), network.signal, network.secured});
  }
  ui::AppState& state = *window.app_state_global();
  state.set_wifi_networks(std::move(rows));
  state.set_wifi_state(ui::WifiState::network_list);
}

// Whether nmcli keeps a connection named `ssid`; a listing that cannot be had in time counts as no.
bool has_saved_connection(const std::string& ssid, std::chrono::milliseconds deadline) {
  auto listing = core::run_with_timeout({"nmcli", "-t", "-f", "NAME", "connection", "show"}, deadline);
  if (!listing || !listing->success()) {
    return false;
  }
  return lists_connection(core::to_utf8_lossy(listing->out), ssid);
}

// Runs on the UI thread and picks one of three endings. A missing password only opens the entry,
// without tone or message, since nothing has failed yet; a real failure returns to the same entry
// with both.
void show_wifi_connect_result(ui::MainWindow& window, hardware::BuzzerSender& buzzer, const ConnectAttempt& attempt,
                              const std::string& ssid) {
  ui::AppState& state = *window.app_state_global();
  if (std::holds_alternative<NeedsPassword>(attempt.outcome)) {
    state.set_wifi_state(ui::WifiState::password_entry);
    return;
  }
  if (const auto* failure = std::get_if<std::string>(&attempt.outcome)) {
    (void)buzzer.try_send(hardware::BuzzerPattern::Error);
    logger()->error("WiFi connection failed: {}", *failure);
    state.set_wifi_message(QString::fromUtf8(kConnectionFailed));
    state.set_wifi_state(ui::WifiState::password_entry);
    return;
  }
  (void)buzzer.try_send(hardware::BuzzerPattern::Success);
  logger()->info("WiFi connected to {}", ssid);
  // Empty when the wait was cut short or no refresh was configured; calling an empty std::function
  // would throw.
  if (attempt.show_network_info) {
    attempt.show_network_info(window);
  }
  state.set_wifi_modal_visible(false);
  // Clears the choice and the typed password only after a success; after a failure both stay in
  // the state for another try.
  state.set_wifi_selected_ssid({});
  state.set_wifi_password({});
  state.set_wifi_message({});
}

}  // namespace

// The lookup happens during this call, on the caller's thread, and the returned closure holds its
// own copy of the result. Only that closure touches the window, so it must run on the UI thread.
std::function<void(ui::MainWindow&)> refresh_admin_network_info() {
  const NetworkInfo info = network_info();
  return [info](ui::MainWindow& window) {
    ui::AppState& state = *window.app_state_global();
    state.set_admin_public_ip(QString::fromStdString(info.public_ip));
    state.set_admin_wifi_ssid(QString::fromStdString(info.wifi_ssid));
    state.set_admin_lan_ip(QString::fromStdString(info.lan_ips));
  };
}

std::vector<ScannedNetwork> scan_wifi_networks(std::stop_token stop, std::chrono::milliseconds after_rescan,
                                               const CommandDeadlines& deadlines) {
  logger()->info("Scanning for WiFi networks");
  // A failed or hung rescan still leaves the list nmcli had: it is read all the same.
  (void)core::run_with_timeout({"nmcli", "device", "wifi", "rescan"}, deadlines.wifi_rescan, stop);
  // Gives the rescan time to fill nmcli's list before it is read; a stop request ends the wait
  // early, and the list is then not read at all.
  if (!core::sleep_for(stop, after_rescan)) {
    return {};
  }
  auto listing = core::run_with_timeout({"nmcli", "-t", "-f", "SSID,SIGNAL,SECURITY", "device", "wifi", "list"},
                                        deadlines.wifi_list, stop);
  // A stopped scan ends with the program: nobody reads the list, so nothing is reported.
  if (stop.stop_requested()) {
    return {};
  }
  if (!listing) {
    logger()->error("Failed to run nmcli: {}", system_text(listing.error()));
    return {};
  }
  if (!listing->success()) {
    logger()->warn("nmcli wifi list failed");
    return {};
  }
  std::vector<ScannedNetwork> networks = parse_wifi_list(core::to_utf8_lossy(listing->out));
  logger()->info("Found {} WiFi networks", networks.size());
  return networks;
}

// Blocks until nmcli ends or the deadline cuts it off. Monostate means success; a string describes
// the failure and is meant for the log, as the screen shows a fixed text instead.
ConnectOutcome connect_wifi(const std::string& ssid, const std::string& password, std::chrono::milliseconds deadline) {
  logger()->info("Connecting to WiFi: {}", ssid);
  // nmcli would read such a name as one of its options.
  if (ssid.starts_with('-')) {
    return std::string("refusing a network name that starts with '-'");
  }
  // An argument list is readable by every local user: with --ask, nmcli reads the password it
  // needs as one line from its standard input instead.
  std::vector<std::string> argv = {"nmcli", "device", "wifi", "connect", ssid};
  std::optional<std::string> input;
  // With the password "abc" the command becomes nmcli --ask device wifi connect plus the name, and
  // the input is "abc" and a line feed. Without a password there is neither --ask nor input, so
  // nmcli has to manage with what it has saved or with an open network.
  if (!password.empty()) {
    argv.insert(argv.begin() + 1, "--ask");
    input = password + "\n";
  }
  auto result = core::run_command(argv, core::CommandRun{deadline, {}, std::move(input)});
  if (!result) {
    return "Failed to run nmcli: " + system_text(result.error());
  }
  if (!result->success()) {
    return "nmcli failed: " + std::string(trim_space(core::to_utf8_lossy(result->err)));
  }
  return std::monostate{};
}

OnWifiScan::OnWifiScan(ui::WeakWindow window, std::shared_ptr<JobRunner> jobs, WifiDelays delays,
                       CommandDeadlines deadlines)
    : window_(std::move(window)), jobs_(std::move(jobs)), delays_(delays), deadlines_(deadlines) {}

void OnWifiScan::operator()() const {
  ui::MainWindow* main = window_.lock();
  if (main == nullptr) {
    return;
  }
  // Set before the job starts, so the screen changes at once and the message of an earlier failure
  // is gone while the scan runs.
  main->app_state_global()->set_wifi_state(ui::WifiState::scanning);
  main->app_state_global()->set_wifi_message({});
  run_ui_job(
      *jobs_, "wifi-scan", window_,
      [after_rescan = delays_.after_rescan, deadlines = deadlines_](std::stop_token stop) {
        return scan_wifi_networks(stop, after_rescan, deadlines);
      },
      [](ui::MainWindow& window, std::vector<ScannedNetwork> networks) { show_wifi_scan_results(window, networks); });
}

OnWifiConnect::OnWifiConnect(hardware::BuzzerSender buzzer, ui::WeakWindow window, std::shared_ptr<JobRunner> jobs,
                             NetworkInfoRefresh refresh_network_info, WifiDelays delays, CommandDeadlines deadlines)
    : buzzer_(std::move(buzzer)),
      window_(std::move(window)),
      jobs_(std::move(jobs)),
      refresh_network_info_(std::move(refresh_network_info)),
      delays_(delays),
      deadlines_(deadlines) {}

void OnWifiConnect::operator()() const {
  ui::MainWindow* main = window_.lock();
  if (main == nullptr) {
    return;
  }
  ui::AppState& state = *main->app_state_global();
  // Name and password are copied here because the job thread must not read the UI state.
  std::string ssid = state.wifi_selected_ssid().toStdString();
  std::string password = state.wifi_password().toStdString();
  if (ssid.empty()) {
    return;
  }
  // True only for a secured network with an empty password field. An open network, or one with a
  // typed password, goes straight to the connect command without asking nmcli for its saved
  // connections.
  const bool check_saved = password.empty() && state.wifi_selected_secured();
  state.set_wifi_state(ui::WifiState::connecting);
  run_ui_job(
      *jobs_, "wifi-connect", window_,
      [ssid, password = std::move(password), check_saved, after_connect = delays_.after_connect, deadlines = deadlines_,
       refresh = refresh_network_info_](std::stop_token stop) {
        ConnectAttempt attempt;
        if (check_saved) {
          // Stops before nmcli is asked to connect, so a network without saved credentials leads
          // to the password entry and not to an error.
          if (!has_saved_connection(ssid, deadlines.wifi_saved_connections)) {
            attempt.outcome = NeedsPassword{};
            return attempt;
          }
          logger()->info("Network '{}' is known, trying saved credentials", ssid);
        }
        ConnectOutcome outcome = connect_wifi(ssid, password, deadlines.wifi_connect);
        if (const auto* failure = std::get_if<std::string>(&outcome)) {
          attempt.outcome = *failure;
          return attempt;
        }
        // The wait lets the new connection settle before its details are read. A stop request
        // during it skips the refresh, but the attempt still counts as connected.
        if (core::sleep_for(stop, after_connect) && refresh) {
          attempt.show_network_info = refresh();
        }
        return attempt;
      },
      [buzzer = buzzer_, ssid](ui::MainWindow& window, ConnectAttempt attempt) mutable {
        show_wifi_connect_result(window, buzzer, attempt, ssid);
      });
}

}  // namespace callbacks
