#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "callbacks/job_runner.h"
#include "callbacks/wifi_networks.h"
#include "hardware/buzzer.h"
#include "ui/post.h"

// Joining a WiFi network from the admin area: the handlers of AppState's `wifi_scan` and
// `wifi_connect`, which run nmcli on job threads and report back on the UI thread.
namespace callbacks {

// The waits of the two jobs: after asking for a rescan before reading the list, and after a
// successful connect before reporting it (the addresses take a moment to appear).
struct WifiDelays {
  std::chrono::milliseconds after_rescan{1500};
  std::chrono::milliseconds after_connect{2000};
};

// Refreshes the admin area's network fields (public and LAN address, WiFi name) on the UI thread.
using NetworkInfoRefresh = std::function<void(ui::MainWindow&)>;

// The refresh after a connect: asks for the network information, waiting for it, and shows it.
void refresh_admin_network_info(ui::MainWindow& window);

// Handler of `wifi_scan`: shows the scanning page and scans on a job thread; the result replaces
// the network list and shows it (an empty list when nmcli cannot run or fails).
class OnWifiScan {
 public:
  OnWifiScan(ui::WeakWindow window, std::shared_ptr<JobRunner> jobs, WifiDelays delays = {});

  void operator()() const;

 private:
  ui::WeakWindow window_;
  std::shared_ptr<JobRunner> jobs_;
  WifiDelays delays_;
};

// Handler of `wifi_connect`: connects to the chosen network at once when a password was typed or
// the network is open, with the saved credentials when nmcli keeps a connection of that name,
// otherwise shows the password page. Success closes the modal; failure shows the password page
// with "Verbindung fehlgeschlagen", keeping what was typed.
class OnWifiConnect {
 public:
  OnWifiConnect(hardware::BuzzerSender buzzer, ui::WeakWindow window, std::shared_ptr<JobRunner> jobs,
                NetworkInfoRefresh refresh_network_info, WifiDelays delays = {});

  void operator()() const;

 private:
  hardware::BuzzerSender buzzer_;
  ui::WeakWindow window_;
  std::shared_ptr<JobRunner> jobs_;
  NetworkInfoRefresh refresh_network_info_;
  WifiDelays delays_;
};

// The scan itself, as the job runs it: the sorted networks, or none when nmcli cannot run or fails.
std::vector<ScannedNetwork> scan_wifi_networks(std::stop_token stop, std::chrono::milliseconds after_rescan);

// The connect attempt itself: nothing on success, else the failure message. The password is passed
// as typed on nmcli's standard input, never in its arguments, and never logged; a network name
// starting with "-" is refused without running nmcli.
std::variant<std::monostate, std::string> connect_wifi(const std::string& ssid, const std::string& password);

}  // namespace callbacks
