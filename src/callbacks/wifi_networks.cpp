/*
 * Turns nmcli's terse text into values, without running nmcli itself. A scan line is split into
 * fields, trimmed and merged into a list with one entry per name. The signal text passes a strict
 * number parser first, because both merging and sorting compare signals. The lookup of a saved
 * connection shares the line splitting but takes a whole line as one name.
 */
#include "callbacks/wifi_networks.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

#include "callbacks/nmcli_terse.h"

namespace callbacks {

int parse_signal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // from_chars accepts a minus sign itself, so without this check "--5" would be read as -5 and
  // negated to 5.
  if (text.empty() || text.front() < '0' || text.front() > '9') {
    return 0;
  }
  std::int64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (error != std::errc() || end != text.data() + text.size()) {
    return 0;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
    return 0;
  }
  return static_cast<int>(value);
}

std::vector<ScannedNetwork> parse_wifi_list(std::string_view output) {
  std::vector<ScannedNetwork> networks;
  for (const std::string_view line : terse_lines(output)) {
    const std::vector<std::string> fields = terse_fields(line);
    if (fields.size() < 3) {
      continue;
    }
    ScannedNetwork network;
    network.ssid = std::string(trim_space(fields[0]));
    if (network.ssid.empty()) {
      continue;
    }
    network.signal = parse_signal(trim_space(fields[1]));
    const std::string_view security = trim_space(fields[2]);
    network.secured = !security.empty() && security != "--";

    const auto seen = std::find_if(networks.begin(), networks.end(),
                                   [&](const ScannedNetwork& other) { return other.ssid == network.ssid; });
    if (seen == networks.end()) {
      networks.push_back(std::move(network));
    } else if (network.signal > seen->signal) {
      // Both values move together so that they describe the same line: "Cafe" at 40 open, then at
      // 70 with WPA2, ends as 70 and secured.
      seen->signal = network.signal;
      seen->secured = network.secured;
    }
  }
  // Stable, so networks of equal signal keep nmcli's order.
  std::stable_sort(networks.begin(), networks.end(),
                   [](const ScannedNetwork& a, const ScannedNetwork& b) { return a.signal > b.signal; });
  return networks;
}

bool lists_connection(std::string_view output, std::string_view ssid) {
  const std::vector<std::string_view> lines = terse_lines(output);
  return std::any_of(lines.begin(), lines.end(),
                     [&](std::string_view line) { return trim_space(terse_unescape(line)) == ssid; });
}

}  // namespace callbacks
