#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "callbacks/command_deadlines.h"

namespace callbacks {

// The public IP-echo service asked for the terminal's public address: an HTTPS address whose whole
// answer body is the caller's address in plain text.
inline constexpr std::string_view kPublicIpService = "https://api.ipify.org";

// `hostname -I` exits 0 and prints something besides white space; each command may take
// `deadline` before it is ended.
bool network_connected(std::chrono::milliseconds deadline = CommandDeadlines{}.network_info);

struct NetworkInfo {
  std::string public_ip;  // "N/A" when unknown
  std::string wifi_ssid;  // empty when not on a WiFi network
  std::string lan_ips;    // "N/A" when unknown; several separated by blanks
};

// Asks `iwgetid -r`, `hostname -I` and the public IP-echo service, in this order. Blocks for up
// to about three seconds plus two short commands; never on the UI thread.
NetworkInfo network_info(std::chrono::milliseconds deadline = CommandDeadlines{}.network_info);

}  // namespace callbacks
