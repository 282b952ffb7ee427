// Start-up in-process with simulated devices: what it writes into AppState before the window is
// first shown, for each combination of configured and present devices.
#include <stdlib.h>

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/terminal.h"
#include "gpio_fake/fake_gpio.h"
#include "mfrc522/mfrc522_model.h"
#include "stubs/command_stubs.h"
#include "support/fake_server/fake_server.h"
#include "support/temp_dir/temp_dir.h"
#include "ui/app_state.h"
#include "ui/application.h"

namespace {

namespace fs = std::filesystem;

// The defaults describe nothing started. Screen -1 matches no expected row, since each of them
// ends on screen 0.
struct Seen {
  bool nfc = false;
  bool fingerprint = false;
  bool pin = false;
  bool wifi = false;
  bool server = false;
  bool system = false;
  int screen = -1;

  bool operator==(const Seen&) const = default;
};

// GoogleTest uses this operator when EXPECT_EQ fails, so a mismatch names the fields and not just
// raw bytes.
std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << "nfc=" << s.nfc << " fingerprint=" << s.fingerprint << " pin=" << s.pin << " wifi=" << s.wifi
             << " server=" << s.server << " system=" << s.system << " screen=" << s.screen;
}

// Runs the terminal until its window is up, reads the globals, closes the window.
std::optional<Seen> start_and_look(const config::Settings& settings, const app::DeviceAccess& devices) {
  // The application object has to exist before the timer is set, because the timer needs Qt's
  // event handling to fire.
  if (!ui::ensure_application().ok()) return std::nullopt;
  std::optional<Seen> seen;
  // The timer is queued before the call below blocks, and runs once that call processes events.
  // Capturing seen by reference works because this function is still waiting in that call when the
  // lambda runs.
  QTimer::singleShot(0, [&seen] {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
      auto* quick = qobject_cast<QQuickWindow*>(window);
      QQmlEngine* engine = quick == nullptr ? nullptr : qmlEngine(quick);
      // Windows that are not Qt Quick windows, or have no QML engine, hold no AppState and are
      // skipped. If none qualifies, seen stays empty and the caller's ASSERT_TRUE reports it.
      if (engine == nullptr) continue;
      const ui::AppState* state = ui::AppState::create(engine, nullptr);
      seen =
          Seen{state->nfc_available(), state->fingerprint_available(), state->pin_available(), state->wifi_connected(),
               state->server_online(), state->system_online(),         state->current_screen()};
      // The values are copied into seen before the close, since closing the window is what lets
      // run_configured_terminal return.
      quick->close();
    }
  });
  if (!app::run_configured_terminal(settings, devices).ok()) return std::nullopt;
  return seen;
}

TEST(TerminalStartup, AvailabilityAndConnectionFollowTheDevicesAndTheCheck) {
  stubs::CommandStubs commands;
  fake_server::FakeServer server;
  // An empty JSON object with status 200 is enough for the start-up check to count the server as
  // online.
  server.set_handler([](const fake_server::RecordedRequest&) { return fake_server::Reply::json(200, "{}"); });
  const test_support::TempDir temp("terminal-startup");
  const fs::path& data = temp.path();
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);

  // Each row pairs settings and devices with the state they must lead to. In the last row a blank
  // hostname output and a refused port turn wifi, server and system off, while fingerprint and PIN
  // stay true because they follow their switches.
  struct Case {
    std::string name;
    bool nfc_enabled;
    bool reader_present;
    bool fingerprint_enabled;
    bool pin_enabled;
    bool server_up;
    std::string hostname_output;
    Seen expected;
  } cases[] = {
      {"everything", true, true, true, true, true, "192.168.1.50 \\n", {true, true, true, true, true, true, 0}},
      // The worker counts as started even when its sensor is missing; it finds out on its own.
      {"switched off", false, true, false, false, true, "192.168.1.50\\n", {false, false, false, true, true, true, 0}},
      {"reader missing, offline", true, false, true, true, false, " \\n", {false, true, true, false, false, false, 0}},
  };
  for (const auto& c : cases) {
    // The stub is set again for each row, before start-up runs the check that reads it.
    commands.add_printing("hostname", c.hostname_output);
    config::Settings settings;
    settings.terminal = {"T-01", "Eingang", "Firma", "unit-salt-0123456789-0123456789-abc"};
    settings.api.base_url =
        c.server_up ? server.base_url() : "http://127.0.0.1:" + std::to_string(fake_server::refused_port());
    settings.api.api_key = "key";
    settings.hardware.fingerprint_uart = (data / "no-such-tty").string();
    settings.auth.nfc_enabled = c.nfc_enabled;
    settings.auth.fingerprint_enabled = c.fingerprint_enabled;
    settings.auth.pin_enabled = c.pin_enabled;

    app::DeviceAccess devices;
    devices.layer.dev_dir = data / "dev";  // no GPIO chip: no buzzer
    // The GPIO opens in each row, so a missing reader shows up only through the SPI bus below.
    devices.nfc.open_gpio = []() -> core::Result<std::unique_ptr<hardware::GpioController>> {
      return std::unique_ptr<hardware::GpioController>(std::make_unique<hardware::testing::FakeGpioController>());
    };
    // The lambda holds c by reference, which is valid because devices lives no longer than this
    // pass of the loop. In the "switched off" row the reader is present, so its false NFC value
    // comes from the setting alone.
    devices.nfc.open_spi = [&c](const fs::path& path,
                                const hardware::SpiConfig&) -> core::Result<std::unique_ptr<hardware::SpiBus>> {
      if (!c.reader_present) return core::AppError::msg("No such device: " + path.string());
      return std::unique_ptr<hardware::SpiBus>(std::make_unique<mfrc522_model::Mfrc522Model>());
    };

    const auto seen = start_and_look(settings, devices);
    ASSERT_TRUE(seen.has_value()) << c.name;
    EXPECT_EQ(*seen, c.expected) << c.name;
  }
  ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
