// The whole program on an X window, touched as a touch screen does it: every contact with touch
// point id 0, and, as some window systems give it, a new id per contact. The admin area opens by
// the hold and the PIN, a backdrop closes its modal and reaches nothing beneath it, and taps on the
// admin-PIN dialog never confirm the restart waiting beneath it.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "auth/pin_hash.h"
#include "e2e/admin_hold.h"
#include "e2e/running_program.h"
#include "e2e/sandbox.h"
#include "support/fake_server/fake_server.h"
#include "support/fake_server/sample_company.h"
#include "x11/virtual_display.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kAdminPin = "135790";
const std::string kLoggedIn = "Admin login successful - showing admin settings";
const std::string kLeftAdmin = "Exiting admin mode";

// The touch point ids the simulated touch screen gives: "" is id 0 for every contact.
const char* const kTouchIds[] = {"", "new"};

// One start of the program, with its own sandbox and touch file.
class Terminal {
 public:
  Terminal(const std::string& name, const std::string& server_url, const std::string& display,
           const std::string& touch_ids)
      : sandbox_(name) {
    sandbox_.write_config(
        "[terminal]\nid = \"terminal-01\"\nname = \"Eingang\"\ncompany = \"Beispiel GmbH\"\n"
        "identifier_salt = \"e2e-salt-0123456789-0123456789-abcd\"\n[api]\nbase_url = \"" +
        server_url + "\"\napi_key = \"dev-key\"\n[hardware]\n[auth]\nfingerprint_enabled = false\nadmin_pin_hash = \"" +
        auth::hash_pin(kAdminPin) + "\"\n[ui]\n");
    std::ofstream(touches()).close();
    auto started = e2e::RunningProgram::start(
        e2e::simulated_devices_path(), {},
        sandbox_.environment({"DISPLAY=" + display, "SIM_HARDWARE_ROOT=" + (sandbox_.root() / "board").string(),
                              "SIM_UI_CONTROL=" + touches().string(), "SIM_UI_TOUCH_IDS=" + touch_ids}),
        sandbox_.work().string());
    EXPECT_TRUE(started.ok());
    if (started.ok()) program_.emplace(std::move(started).value());
  }
  ~Terminal() {
    if (program_ && program_->running()) {
      (void)program_->kill(SIGTERM);
      (void)program_->wait(10s);
    }
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool ready() { return program_ && program_->wait_for_line("\u2705 Time Terminal ready!", 15s).has_value(); }
  e2e::RunningProgram& program() { return *program_; }
  const e2e::Sandbox& sandbox() const { return sandbox_; }
  void touch(const std::string& command) const { std::ofstream(touches(), std::ios::app) << command << "\n"; }

  // Holds the clock for the PIN login and types the admin PIN with its confirm key.
  void log_in() const {
    touch(e2e::kOpenAdminLogin);
    for (const char digit : kAdminPin) touch("tap keypad_key_" + std::to_string(digit == '0' ? 10 : digit - '1'));
    touch("tap keypad_key_11");
  }

 private:
  fs::path touches() const { return sandbox_.root() / "touches"; }

  e2e::Sandbox sandbox_;
  std::optional<e2e::RunningProgram> program_;
};

class Touch : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto conflict = e2e::host_conflict()) GTEST_SKIP() << *conflict;
    server_.set_handler(company_.handler());
    auto display = x11_testing::VirtualDisplay::start();
    ASSERT_TRUE(display.ok()) << display.error().plain();
    display_.emplace(std::move(*display));
  }

  std::unique_ptr<Terminal> start(const std::string& touch_ids) {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    auto terminal = std::make_unique<Terminal>(name, server_.base_url(), display_->name(), touch_ids);
    EXPECT_TRUE(terminal->ready()) << e2e::dump(terminal->program());
    return terminal;
  }

  fake_server::SampleCompany company_{"dev-key"};
  fake_server::FakeServer server_;
  std::optional<x11_testing::VirtualDisplay> display_;
};

std::string trace(const std::string& touch_ids) {
  return touch_ids.empty() ? "touch point id 0" : "a new touch point id per contact";
}

TEST_F(Touch, TheHoldThenTheSixDigitsOpenTheAdminArea) {
  for (const std::string touch_ids : kTouchIds) {
    SCOPED_TRACE(trace(touch_ids));
    auto terminal = start(touch_ids);
    terminal->log_in();
    EXPECT_TRUE(terminal->program().wait_for_line(kLoggedIn, 20s)) << e2e::dump(terminal->program());
    EXPECT_FALSE(terminal->program().line_with("Admin login failed")) << e2e::dump(terminal->program());
  }
}

// A scan that finds nothing (the stub nmcli fails) shows the empty list, which the backdrop closes.
// A second tap on "WLAN konfigurieren" scans again only if the backdrop closed the modal.
TEST_F(Touch, TheWifiBackdropClosesTheModalWithoutLeavingTheAdminArea) {
  for (const std::string touch_ids : kTouchIds) {
    SCOPED_TRACE(trace(touch_ids));
    auto terminal = start(touch_ids);
    const auto listed = [&] {
      int n = 0;
      for (const auto& call : terminal->sandbox().calls()) n += call.ends_with("wifi list") ? 1 : 0;
      return n;
    };
    const auto wait_for_lists = [&](int count) {
      const auto deadline = std::chrono::steady_clock::now() + 30s;
      while (listed() < count && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
      // Room for the list page to replace the scanning page.
      std::this_thread::sleep_for(300ms);
      return listed();
    };
    terminal->log_in();
    terminal->touch("tap admin_tab_button_1");
    terminal->touch("tap configure_wifi_button");
    ASSERT_EQ(wait_for_lists(1), 1) << e2e::dump(terminal->program());
    terminal->touch("tap wifi_panel_area");
    // On the backdrop where it lies over the sidebar's Exit (centred at 120, 556): a tap at Exit
    // itself is skipped as covered by the open window.
    terminal->touch("tap wifi_backdrop_area -392 256");
    terminal->touch("tap configure_wifi_button");
    EXPECT_EQ(wait_for_lists(2), 2) << e2e::dump(terminal->program());
    EXPECT_FALSE(terminal->program().wait_for_line(kLeftAdmin, 1s)) << e2e::dump(terminal->program());
  }
}

// The restart's question waits beneath the admin-PIN dialog (its backdrop lets the tab bar through).
// Key "9", then at once a tap beside it on the dialog's panel; then Cancel and Exit, which end the
// sequence with a line to wait for.
TEST_F(Touch, AKeyOfThePinDialogThenATapBesideItRunsNoSystemctl) {
  for (const std::string touch_ids : kTouchIds) {
    SCOPED_TRACE(trace(touch_ids));
    auto terminal = start(touch_ids);
    terminal->log_in();
    for (const char* command :
         {"tap admin_tab_button_4", "tap restart_button", "tap admin_tab_button_2", "tap change_pin_button",
          "tap keypad_key_8", "tap keypad_key_8 44 0", "tap admin_pin_dialog_cancel", "tap admin_exit_button"}) {
      terminal->touch(command);
    }
    EXPECT_TRUE(terminal->program().wait_for_line(kLeftAdmin, 30s)) << e2e::dump(terminal->program());
    for (const auto& call : terminal->sandbox().calls()) EXPECT_NE(call.rfind("systemctl", 0), 0u) << call;
  }
}

}  // namespace
