#include "callbacks/wifi.h"

#include <thread>
#include <utility>

#include "callbacks/nmcli_terse.h"
#include "core/logging.h"
#include "core/subprocess.h"
#include "core/utf8.h"
#include "ui/app_state.h"
#include "ui/main_window.h"

namespace callbacks {

namespace {

// Fixed German text, whatever the display language.
constexpr const char* kConnectionFailed = "Verbindung fehlgeschlagen";

std::shared_ptr<spdlog::logger> logger() {
  return core::log::module("callbacks");
}

std::vector<ui::WifiNetwork> to_rows(const std::vector<ScannedNetwork>& networks) {
  std::vector<ui::WifiNetwork> rows;
  rows.reserve(networks.size());
  for (const ScannedNetwork& network : networks) {
    rows.push_back({QString::fromStdString(network.ssid), network.signal, network.secured});
  }
  return rows;
}

void show_wifi_scan_results(ui::MainWindow& window, const std::vector<ScannedNetwork>& networks) {
  ui::AppState& state = *window.app_state_global();
  state.set_wifi_networks(to_rows(networks));
  state.set_wifi_state(ui::WifiState::network_list);
}

// Whether nmcli keeps a connection named `ssid`; a listing that cannot be had counts as no.
bool has_saved_connection(const std::string& ssid) {
  auto listing = core::Subprocess::run({"nmcli", "-t", "-f", "NAME", "connection", "show"});
  if (!listing || !listing->success()) {
    return false;
  }
  return lists_connection(core::to_utf8_lossy(listing->out), ssid);
}

void show_wifi_connect_result(ui::MainWindow& window, hardware::BuzzerSender& buzzer,
                              const std::variant<std::monostate, std::string>& outcome, const std::string& ssid,
                              const NetworkInfoRefresh& refresh_network_info) {
  ui::AppState& state = *window.app_state_global();
  if (const auto* failure = std::get_if<std::string>(&outcome)) {
    (void)buzzer.try_send(hardware::BuzzerPattern::Error);
    logger()->error("WiFi connection failed: {}", *failure);
    state.set_wifi_message(QString::fromUtf8(kConnectionFailed));
    state.set_wifi_state(ui::WifiState::password_entry);
    return;
  }
  (void)buzzer.try_send(hardware::BuzzerPattern::Success);
  logger()->info("WiFi connected to {}", ssid);
  if (refresh_network_info) {
    refresh_network_info(window);
  }
  state.set_wifi_modal_visible(false);
  state.set_wifi_selected_ssid({});
  state.set_wifi_password({});
  state.set_wifi_message({});
}

}  // namespace

std::vector<ScannedNetwork> scan_wifi_networks(std::chrono::milliseconds after_rescan) {
  logger()->info("Scanning for WiFi networks");
  (void)core::Subprocess::run({"nmcli", "device", "wifi", "rescan"});
  std::this_thread::sleep_for(after_rescan);
  auto listing = core::Subprocess::run({"nmcli", "-t", "-f", "SSID,SIGNAL,SECURITY", "device", "wifi", "list"});
  if (!listing) {
    logger()->error("Failed to run nmcli: {}", listing.error().message());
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

std::variant<std::monostate, std::string> connect_wifi(const std::string& ssid, const std::string& password) {
  logger()->info("Connecting to WiFi: {}", ssid);
  std::vector<std::string> argv = {"nmcli", "device", "wifi", "connect", ssid};
  if (!password.empty()) {
    argv.emplace_back("password");
    argv.push_back(password);
  }
  auto result = core::Subprocess::run(argv);
  if (!result) {
    return "Failed to run nmcli: " + result.error().message();
  }
  if (!result->success()) {
    return "nmcli failed: " + std::string(trim_space(core::to_utf8_lossy(result->err)));
  }
  return std::monostate{};
}

void on_wifi_scan(const ui::WeakWindow& window, WifiDelays delays) {
  ui::MainWindow* main = window.lock();
  if (main == nullptr) {
    return;
  }
  main->app_state_global()->set_wifi_state(ui::WifiState::scanning);
  main->app_state_global()->set_wifi_message({});
  std::thread([window, delays] {
    std::vector<ScannedNetwork> networks = scan_wifi_networks(delays.after_rescan);
    ui::post(window, [networks = std::move(networks)](ui::MainWindow& main_window) {
      show_wifi_scan_results(main_window, networks);
    });
  }).detach();
}

void on_wifi_connect(const ui::WeakWindow& window, const hardware::BuzzerSender& buzzer,
                     NetworkInfoRefresh refresh_network_info, WifiDelays delays) {
  ui::MainWindow* main = window.lock();
  if (main == nullptr) {
    return;
  }
  ui::AppState& state = *main->app_state_global();
  std::string ssid = state.wifi_selected_ssid().toStdString();
  std::string password = state.wifi_password().toStdString();
  if (ssid.empty()) {
    return;
  }
  if (password.empty() && state.wifi_selected_secured()) {
    if (!has_saved_connection(ssid)) {
      state.set_wifi_state(ui::WifiState::password_entry);
      return;
    }
    logger()->info("Network '{}' is known, trying saved credentials", ssid);
  }
  state.set_wifi_state(ui::WifiState::connecting);
  std::thread([window, buzzer = hardware::BuzzerSender(buzzer), refresh = std::move(refresh_network_info), delays,
               ssid = std::move(ssid), password = std::move(password)]() mutable {
    auto outcome = connect_wifi(ssid, password);
    if (std::holds_alternative<std::monostate>(outcome)) {
      std::this_thread::sleep_for(delays.after_connect);
    }
    ui::post(window, [buzzer, refresh = std::move(refresh), outcome = std::move(outcome),
                      ssid = std::move(ssid)](ui::MainWindow& main_window) mutable {
      show_wifi_connect_result(main_window, buzzer, outcome, ssid, refresh);
    });
  }).detach();
}

}  // namespace callbacks
