#pragma once

#include <string>
#include <string_view>
#include <vector>

// The two nmcli listings behind the WiFi set-up: the scanned networks and the saved connections.
namespace callbacks {

// One network of a scan.
struct ScannedNetwork {
  std::string ssid;  // UTF-8, trimmed, never empty
  int signal = 0;    // percent as nmcli prints it; 0 when that is not a number
  bool secured = false;

  bool operator==(const ScannedNetwork&) const = default;
};

// The networks of `nmcli -t -f SSID,SIGNAL,SECURITY device wifi list` (already decoded as UTF-8):
// lines with fewer than three fields or an empty name skipped, one entry per name (a later line
// replaces it only with a strictly stronger signal), strongest first.
std::vector<ScannedNetwork> parse_wifi_list(std::string_view output);

// The signal column: a decimal 32-bit integer with an optional sign, else 0.
int parse_signal(std::string_view text);

// Whether `nmcli -t -f NAME connection show` (decoded) lists a connection named exactly `ssid`
// (each name trimmed).
bool lists_connection(std::string_view output, std::string_view ssid);

}  // namespace callbacks
