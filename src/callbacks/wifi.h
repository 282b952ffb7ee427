#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "callbacks/wifi_networks.h"
#include "hardware/buzzer.h"
#include "ui/post.h"

// Joining a WiFi network from the admin area: the handlers of AppState's `wifi_scan` and
// `wifi_connect`, which run nmcli on threads of their own and report back on the UI thread.
namespace callbacks {

// The waits of the two jobs: after asking for a rescan before reading the list, and after a
// successful connect before reporting it (the addresses take a moment to appear).
struct WifiDelays {
  std::chrono::milliseconds after_rescan{1500};
  std::chrono::milliseconds after_connect{2000};
};

// Refreshes the admin area's network fields (public and LAN address, WiFi name) on the UI thread.
using NetworkInfoRefresh = std::function<void(ui::MainWindow&)>;

// Shows the scanning page and starts a scan on a thread of its own; its result replaces the
// network list and shows it. Nothing happens when the window is gone.
void on_wifi_scan(const ui::WeakWindow& window, WifiDelays delays = {});

// Connects to the chosen network: at once when a password was typed or the network is open, with
// the saved credentials when nmcli knows a connection of that name, otherwise shows the password
// page. The attempt runs on a thread of its own; success closes the modal, failure shows the
// password page with "Verbindung fehlgeschlagen".
void on_wifi_connect(const ui::WeakWindow& window, const hardware::BuzzerSender& buzzer,
                     NetworkInfoRefresh refresh_network_info, WifiDelays delays = {});

// The scan itself, as the scan thread runs it: the sorted networks, or none when nmcli cannot run
// or fails.
std::vector<ScannedNetwork> scan_wifi_networks(std::chrono::milliseconds after_rescan);

// The connect attempt itself: nothing on success, else the failure message. The password is passed
// as typed and never logged.
std::variant<std::monostate, std::string> connect_wifi(const std::string& ssid, const std::string& password);

}  // namespace callbacks
