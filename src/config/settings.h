#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace config {

struct TerminalSettings {
  std::string id;
  std::string name;
  std::string company;
  // Secret mixed into the key of the local identifier cipher. Absent: the database layer keeps a
  // per-device salt in a root-only file beside the database.
  std::optional<std::string> identifier_salt;

  bool operator==(const TerminalSettings&) const = default;
};

struct ApiSettings {
  std::string base_url;
  std::string api_key;
  std::uint64_t timeout_seconds = 10;
  std::uint64_t sync_interval_seconds = 60;

  bool operator==(const ApiSettings&) const = default;
};

struct HardwareSettings {
  std::string fingerprint_uart = "/dev/ttyAMA0";
  std::uint32_t fingerprint_baud = 57600;
  std::optional<std::uint8_t> fingerprint_wakeup_pin;
  std::uint8_t nfc_spi_bus = 0;
  std::uint8_t nfc_spi_cs = 0;
  std::uint32_t nfc_spi_speed = 1000000;
  std::uint8_t nfc_irq_pin = 25;
  std::uint8_t nfc_rst_pin = 24;
  std::uint8_t buzzer_pin = 18;
  bool buzzer_enabled = true;

  bool operator==(const HardwareSettings&) const = default;
};

struct AuthSettings {
  bool fingerprint_enabled = true;
  bool nfc_enabled = true;
  bool pin_enabled = true;
  std::uint64_t session_timeout_seconds = 30;
  std::optional<std::string> admin_pin_hash;

  bool operator==(const AuthSettings&) const = default;
};

struct UiSettings {
  bool show_logo = true;
  std::optional<std::string> logo_path;
  std::string primary_color = "#2563eb";
  std::uint64_t success_duration_ms = 3000;
  std::uint8_t brightness = 200;
  std::string language = "de";

  bool operator==(const UiSettings&) const = default;
};

struct SupportSettings {
  bool enabled = false;
  std::optional<std::string> vps_host;
  std::uint16_t vps_port = 22;
  std::string vps_user = "tunnel";
  std::string ssh_key_path = "/opt/velko-time-terminal/support_key";
  std::optional<std::string> registration_key_path;

  bool operator==(const SupportSettings&) const = default;
};

// The whole configuration; a plain value, copied deeply.
struct Settings {
  TerminalSettings terminal;
  ApiSettings api;
  HardwareSettings hardware;
  AuthSettings auth;
  UiSettings ui;
  std::optional<SupportSettings> support;
  std::optional<std::filesystem::path> config_path;  // where it was loaded from; never in the file

  // Remote support is configured: the section is present, enabled and names a host.
  bool support_configured() const { return support && support->enabled && support->vps_host.has_value(); }

  bool operator==(const Settings&) const = default;
};

}  // namespace config
