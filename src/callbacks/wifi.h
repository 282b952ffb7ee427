#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "callbacks/command_deadlines.h"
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

// Refreshes the admin area's network fields (public and LAN address, WiFi name): called on the job
// thread, where it may wait for commands, it returns what writes the fields on the UI thread.
using NetworkInfoRefresh = std::function<std::function<void(ui::MainWindow&)>()>;

// The refresh after a connect: asks for the network information, waiting for it (off the UI
// thread), and returns what shows it.
std::function<void(ui::MainWindow&)> refresh_admin_network_info();

// Handler of `wifi_scan`: shows the scanning page and scans on a job thread; the result replaces
// the network list and shows it (an empty list when nmcli cannot run, fails or misses its deadline).
class OnWifiScan {
 public:
  OnWifiScan(ui::WeakWindow window, std::shared_ptr<JobRunner> jobs, WifiDelays delays = {},
             CommandDeadlines deadlines = {});

  void operator()() const;

 private:
  ui::WeakWindow window_;
  std::shared_ptr<JobRunner> jobs_;
  WifiDelays delays_;
  CommandDeadlines deadlines_;
};

// Handler of `wifi_connect`: connects to the chosen network at once when a password was typed or
// the network is open, with the saved credentials when nmcli keeps a connection of that name,
// otherwise shows the password page. The check for saved credentials runs on the job thread too,
// behind the connecting page. Success closes the modal; failure (a connect that misses its deadline
// included) shows the password page with "Verbindung fehlgeschlagen", keeping what was typed.
class OnWifiConnect {
 public:
  OnWifiConnect(hardware::BuzzerSender buzzer, ui::WeakWindow window, std::shared_ptr<JobRunner> jobs,
                NetworkInfoRefresh refresh_network_info, WifiDelays delays = {}, CommandDeadlines deadlines = {});

  void operator()() const;

 private:
  hardware::BuzzerSender buzzer_;
  ui::WeakWindow window_;
  std::shared_ptr<JobRunner> jobs_;
  NetworkInfoRefresh refresh_network_info_;
  WifiDelays delays_;
  CommandDeadlines deadlines_;
};

// The scan itself, as the job runs it: the sorted networks, or none when nmcli cannot run or fails.
std::vector<ScannedNetwork> scan_wifi_networks(std::stop_token stop, std::chrono::milliseconds after_rescan,
                                               const CommandDeadlines& deadlines = {});

// The connect attempt itself: nothing on success, else the failure message. The password is passed
// as typed on nmcli's standard input, never in its arguments, and never logged; a network name
// starting with "-" is refused without running nmcli.
std::variant<std::monostate, std::string> connect_wifi(const std::string& ssid, const std::string& password,
                                                       std::chrono::milliseconds deadline);

}  // namespace callbacks
