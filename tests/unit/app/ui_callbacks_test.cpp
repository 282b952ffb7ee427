// The twenty callbacks, raised from QML as the screens raise them, reach the handlers that
// start-up registers; a callback whose handler is not built yet changes nothing.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QString>

#include <filesystem>
#include <string>
#include <vector>

#include "app/ui_callbacks.h"
#include "support/command_stub/command_stub.h"
#include "support/stubs/command_stubs.h"
#include "support/terminal/callback_context.h"
#include "support/terminal/rig.h"
#include "support/ui/harness.h"
#include "ui/app_state.h"
#include "ui/main_window.h"

namespace app {
namespace {

using hardware::BuzzerPattern;
using terminal_test::Rig;

int screen(Rig& rig) {
  return rig.ui->read("AppState", "current_screen").toInt();
}

class UiCallbacks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(rig.ui, nullptr);
    register_ui_callbacks(rig.ui->main(), terminal_test::callback_context(rig));
  }
  Rig rig;
};

TEST_F(UiCallbacks, EmployeeRowsReachTheirHandlers) {
  // 1: a PIN identifies the employee.
  rig.ui->run_qml("AppState.pin_submitted('1234')");
  ASSERT_TRUE(rig.wait_until([&] { return screen(rig) == 2; }));
  EXPECT_EQ(rig.ui->read("AppState", "user_name").toString(), "Anna Becker");

  // 2: a time action books for that employee.
  rig.ui->run_qml("AppState.request_clock_action(1)");
  ASSERT_TRUE(rig.wait_until([&] { return screen(rig) == 6; }));
  EXPECT_EQ(rig.ui->read("AppState", "success_message").toString(), "Erfolgreich eingestempelt!");

  // 3: back to idle forgets the employee.
  rig.ui->run_qml("AppState.back_to_idle()");
  EXPECT_EQ(screen(rig), 0);
  EXPECT_FALSE(rig.session->snapshot().current_user_id);
  EXPECT_EQ(rig.ui->read("AppState", "user_name").toString(), "");
  EXPECT_EQ(rig.tones(), (std::vector{BuzzerPattern::Success, BuzzerPattern::Success}));
}

TEST_F(UiCallbacks, EnrolmentRowsReachTheirHandlers) {
  // 6 and 7: without an employee the card dialog says so; cancel returns to the action selection.
  rig.ui->run_qml("AppState.start_nfc_enrollment()");
  EXPECT_EQ(screen(rig), 9);
  EXPECT_EQ(rig.ui->read("AppState", "nfc_enroll_message").toString(), "Kein Benutzer angemeldet");
  rig.ui->run_qml("AppState.cancel_nfc_enrollment()");
  EXPECT_EQ(screen(rig), 2);

  // 4 and 5: without a fingerprint worker the fingerprint dialog says so.
  rig.ui->run_qml("AppState.start_fingerprint_enrollment()");
  EXPECT_EQ(screen(rig), 8);
  EXPECT_EQ(rig.ui->read("AppState", "fingerprint_enroll_step").toInt(), 19);
  EXPECT_EQ(rig.ui->read("AppState", "error_message").toString(), "Fingerprint nicht verfügbar");
  rig.ui->run_qml("AppState.cancel_fingerprint_enrollment()");
  EXPECT_EQ(screen(rig), 2);
  EXPECT_EQ(rig.ui->read("AppState", "fingerprint_enroll_step").toInt(), 0);
  EXPECT_TRUE(rig.tones().empty());
}

TEST_F(UiCallbacks, KeyboardKeyTypesIntoTheFocusedField) {
  auto* field = qobject_cast<QQuickItem*>(rig.ui->create_qml("TextInput { width: 200; height: 40; focus: true }"));
  ASSERT_NE(field, nullptr);
  field->forceActiveFocus();
  rig.ui->run_qml(
      "KeyboardGlobal.keyboard_key('ab'); KeyboardGlobal.keyboard_key('c');"
      "KeyboardGlobal.keyboard_key('\\x08'); KeyboardGlobal.keyboard_key('d')");
  rig.ui->settle();
  EXPECT_EQ(field->property("text").toString(), "abd");
}

// The admin operations, each against a stub of its command first on PATH (never the real one).
TEST_F(UiCallbacks, AdminOperationRowsReachTheirHandlers) {
  stubs::CommandStubs stubs;
  const std::string dir = stubs.dir().string();
  stubs.add("sh", "exec /bin/sh \"$@\"");
  stubs.add("apt-get", "echo \"$*\" >> '" + dir + "/apt_calls'");
  stubs.add("systemctl", "echo \"$*\" >> '" + dir + "/systemctl_calls'");
  UiCallbackContext c = terminal_test::callback_context(rig);
  c.settings.config_path = rig.directory() / "saved.toml";
  c.settings.hardware.fingerprint_uart = (rig.directory() / "no-sensor").string();
  c.nfc_reader_available = false;
  c.fingerprint_worker_running = true;
  register_ui_callbacks(rig.ui->main(), c);
  const auto read = [&](const char* property) { return rig.ui->read("AppState", property); };

  // 8: the switches are saved; NFC stays unavailable without its reader.
  rig.ui->run_qml(
      "AppState.admin_pin_enabled = false; AppState.admin_nfc_enabled = true;"
      "AppState.admin_fingerprint_enabled = true; AppState.save_admin_settings()");
  EXPECT_FALSE(read("pin_available").toBool());
  EXPECT_FALSE(read("nfc_available").toBool());
  EXPECT_TRUE(read("fingerprint_available").toBool());
  EXPECT_TRUE(std::filesystem::exists(rig.directory() / "saved.toml"));
  EXPECT_EQ(rig.tones(), std::vector{BuzzerPattern::Success});

  // 11: no sensor at the configured path.
  rig.ui->run_qml("AppState.clear_fingerprints()");
  EXPECT_EQ(rig.tones(), std::vector{BuzzerPattern::Error});

  // 14: the update runs the three steps and ends with the success line.
  rig.ui->run_qml("AppState.start_system_update()");
  EXPECT_TRUE(read("update_modal_visible").toBool());
  ASSERT_TRUE(rig.wait_until([&] { return !read("update_running").toBool(); }));
  EXPECT_TRUE(read("update_log").toString().endsWith("✓ Update erfolgreich abgeschlossen!"));
  EXPECT_EQ(stubs.read_file("apt_calls"), "update\nupgrade -y\nautoremove -y\n");

  // 15 and 17: a restart asked for directly, a power-off after its confirmation.
  rig.ui->run_qml("AppState.request_reboot()");
  ASSERT_TRUE(rig.wait_until([&] { return stubs.read_file("systemctl_calls") == "reboot\n"; }));
  rig.ui->run_qml("AppState.confirm_action = 'shutdown'; AppState.action_confirmed()");
  EXPECT_EQ(read("confirm_action").toString(), "");
  ASSERT_TRUE(rig.wait_until([&] { return stubs.read_file("systemctl_calls") == "reboot\npoweroff\n"; }));
  EXPECT_EQ(rig.tones(), (std::vector{BuzzerPattern::Success, BuzzerPattern::Click, BuzzerPattern::Click}));
}

// 12 and 13, against a stub nmcli: a scan fills the list; a secured network that nmcli does not know
// asks for its password.
TEST_F(UiCallbacks, WifiScanAndConnectRunNmcli) {
  command_testing::CommandStub nmcli("nmcli");
  nmcli.reply({{"-t", "-f", "SSID,SIGNAL,SECURITY", "device", "wifi", "list"}, "Office:70:WPA2\n", "", 0});
  rig.ui->run_qml("AppState.wifi_modal_visible = true; AppState.wifi_scan()");
  EXPECT_EQ(rig.ui->read("AppState", "wifi_state").toInt(), 0);
  ASSERT_TRUE(rig.wait_until([&] { return rig.ui->read("AppState", "wifi_state").toInt() == 1; }));
  EXPECT_EQ(rig.ui->main().app_state_global()->wifi_networks()->count(), 1);

  rig.ui->run_qml(
      "AppState.wifi_selected_ssid = 'Office'; AppState.wifi_selected_secured = true;"
      "AppState.wifi_connect()");
  ASSERT_TRUE(rig.wait_until([&] { return rig.ui->read("AppState", "wifi_state").toInt() == 2; }));
  EXPECT_EQ(nmcli.calls().back(), (std::vector<std::string>{"-t", "-f", "NAME", "connection", "show"}));

  // An open network is joined; then the admin network fields are asked for again (no such
  // commands here, so they read as unknown) and the modal closes.
  rig.ui->write("AppState", "admin_lan_ip", "10.0.0.9");
  rig.ui->run_qml(
      "AppState.wifi_selected_ssid = 'Cafe'; AppState.wifi_selected_secured = false; AppState.wifi_connect()");
  EXPECT_EQ(rig.ui->read("AppState", "wifi_state").toInt(), 3);
  ASSERT_TRUE(rig.wait_until([&] { return !rig.ui->read("AppState", "wifi_modal_visible").toBool(); }));
  EXPECT_EQ(nmcli.calls().back(), (std::vector<std::string>{"device", "wifi", "connect", "Cafe"}));
  EXPECT_EQ(rig.ui->read("AppState", "admin_lan_ip").toString(), "N/A");
  EXPECT_EQ(rig.tones(), std::vector{BuzzerPattern::Success});
}

}  // namespace
}  // namespace app
