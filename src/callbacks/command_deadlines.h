#pragma once

#include <chrono>

namespace callbacks {

// How long each external command may run before it is ended with its process group and counted as
// failed. The one place where these are chosen; tests shorten them. The system update has none on
// purpose: killing the package manager in the middle of an upgrade can break the system.
struct CommandDeadlines {
  // The key registration's ssh as a whole: connecting (ssh gives up on that after 10 s itself),
  // authenticating and the host's answer.
  std::chrono::milliseconds support_registration{30000};
  // Making the support key pair.
  std::chrono::milliseconds support_keygen{15000};
  // `nmcli device wifi rescan`; the list is read afterwards even when it fails or hangs.
  std::chrono::milliseconds wifi_rescan{15000};
  // `nmcli ... device wifi list`.
  std::chrono::milliseconds wifi_list{15000};
  // `nmcli device wifi connect`: associating and getting an address can take a while.
  std::chrono::milliseconds wifi_connect{60000};
  // `nmcli ... connection show`, the check for saved credentials.
  std::chrono::milliseconds wifi_saved_connections{5000};
  // Each of the network information commands (`iwgetid`, `hostname -I`, `curl`, which also has
  // its own 3 s limit inside).
  std::chrono::milliseconds network_info{5000};
  // `systemctl reboot` or `poweroff`.
  std::chrono::milliseconds power_command{30000};
};

}  // namespace callbacks
