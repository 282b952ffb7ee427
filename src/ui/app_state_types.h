#pragma once

#include <cstdint>

// The codes of the AppState enumerations. QML sees them as plain integers; the program's code writes
// them through the typed setters of AppState.
namespace ui {

// Value of `current_screen`: which screen the screen area shows. 3 and anything above 10 show none.
enum class Screen : std::uint8_t {
  idle = 0,
  auth = 1,  // identification in progress; no path of the program selects it
  action = 2,
  none = 3,
  pin = 4,
  error = 5,
  success = 6,
  no_config = 7,
  fingerprint_enroll = 8,
  nfc_enroll = 9,
  admin = 10,
};

// Value of `clock_action` and the argument of `request_clock_action`.
enum class ClockAction : std::uint8_t { none = 0, clock_in = 1, clock_out = 2, break_start = 3, break_end = 4 };

// Value of `admin_tab`.
enum class AdminTab : std::uint8_t { system = 0, network = 1, authentication = 2, fingerprints = 3, maintenance = 4 };

// Value of `nfc_enroll_step`.
enum class NfcEnrollStep : std::uint8_t { present_card = 0, reading = 1, registering = 2, registered = 3, failed = 4 };

// Notable values of `fingerprint_enroll_step` (0 to 20). For capture k = 1..6, step 3(k-1) asks to
// place the finger, 3(k-1)+1 is capturing and 3(k-1)+2 asks to lift it (capture 6 has no lift step).
namespace fingerprint_step {
inline constexpr int first_place = 0;
inline constexpr int saving = 17;
inline constexpr int done = 18;
inline constexpr int failed = 19;
inline constexpr int restart = 20;  // shows the same as 0
}  // namespace fingerprint_step

// Value of `support_state`.
enum class SupportTunnelState : std::uint8_t { disconnected = 0, connecting = 1, connected = 2, error = 3 };

// Value of `wifi_state`: the page of the WiFi modal.
enum class WifiState : std::uint8_t { scanning = 0, network_list = 1, password_entry = 2, connecting = 3 };

// Value of `auth_method`.
enum class AuthMethod : std::uint8_t { none = 0, fingerprint = 1, nfc = 2, pin = 3 };

}  // namespace ui
