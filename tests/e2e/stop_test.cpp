// The whole program with peers that hang: closing the window while a card waits on a silent server,
// while nmcli or the key registration's ssh hang, ends the program at once with the shutdown line
// last; a terminating signal or SIGKILL never leaves the support tunnel's ssh behind. Runs the
// terminal built with simulated devices, driven by touches on its real window.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "auth/pin_hash.h"
#include "e2e/running_program.h"
#include "e2e/sandbox.h"
#include "support/fake_server/fake_server.h"
#include "support/fake_server/sample_company.h"
#include "support/process/process_state.h"
#include "x11/virtual_display.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kShutdown = "INFO velko_time_terminal_client: Time Terminal shutting down...";
const std::string kAdminPin = "135790";

std::string program() {
  return std::string(TERMINAL_BINARY_DIR) + "/tests/support/simulated_devices/terminal-simulated-devices";
}

std::string dump(const e2e::RunningProgram& p) {
  std::string all;
  for (const auto& line : p.lines()) all += "  " + line + "\n";
  return all + p.standard_error();
}

class Stop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto conflict = e2e::host_conflict()) GTEST_SKIP() << *conflict;
    sandbox_ = std::make_unique<e2e::Sandbox>(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The server answers everything but the identification of a card, which it never answers.
    server_.set_handler([handler = company_.handler()](const fake_server::RecordedRequest& request) {
      if (request.path.ends_with("/identify")) return fake_server::Reply::stall();
      return handler(request);
    });
    const fs::path keys = sandbox_->root() / "keys";
    fs::create_directories(keys);
    std::ofstream(keys / "support_key") << "PRIVATE";
    std::ofstream(keys / "support_key.pub") << "ssh-ed25519 KEY\n";
    std::ofstream(keys / "registration_key") << "REGISTRATION";
    sandbox_->write_config(
        "[terminal]\nid = \"terminal-01\"\nname = \"Eingang\"\ncompany = \"Beispiel GmbH\"\n"
        "identifier_salt = \"e2e-salt-0123456789-0123456789-abcd\"\n[api]\nbase_url = \"" +
        server_.base_url() +
        "\"\napi_key = \"dev-key\"\ntimeout_seconds = 30\n[hardware]\n[auth]\nfingerprint_enabled = false\n"
        "admin_pin_hash = \"" +
        auth::hash_pin(kAdminPin) +
        "\"\n[ui]\n[support]\nenabled = true\nvps_host = \"vps.example.com\"\nvps_user = \"tunnel\"\n"
        "ssh_key_path = \"" +
        (keys / "support_key").string() + "\"\nregistration_key_path = \"" + (keys / "registration_key").string() +
        "\"\n");
    auto display = x11_testing::VirtualDisplay::start();
    ASSERT_TRUE(display.ok()) << display.error().plain();
    display_.emplace(std::move(*display));
  }

  void TearDown() override { server_.release_stalled(); }

  e2e::RunningProgram start() {
    auto started = e2e::RunningProgram::start(
        program(), {},
        sandbox_->environment(
            {"DISPLAY=" + display_->name(), "SIM_HARDWARE_ROOT=" + (sandbox_->root() / "board").string(),
             "SIM_NFC_CONTROL=" + file("cards").string(), "SIM_UI_CONTROL=" + file("touches").string()}),
        sandbox_->work().string());
    EXPECT_TRUE(started.ok());
    return std::move(started).value();
  }

  fs::path file(const std::string& name) const { return sandbox_->root() / name; }
  void touch(const std::string& command) const { std::ofstream(file("touches"), std::ios::app) << command << "\n"; }

  // Holds the clock, types the admin PIN on the login keypad and opens the admin tab `tab`.
  void open_admin_tab(int tab) const {
    touch("hold admin_hold_area 4300");
    for (const char digit : kAdminPin) touch("tap keypad_key_" + std::to_string(digit == '0' ? 10 : digit - '1'));
    touch("tap keypad_key_11");
    touch("tap admin_tab_button_" + std::to_string(tab));
  }

  // A stub that notes its pid and then, as the same process, hangs (after `before`, if any).
  void hanging_stub(const std::string& command, const std::string& before = "") const {
    sandbox_->stub(command, "echo $$ >> '" + file(command + ".pids").string() + "'\n" + before + "exec /bin/sleep 600");
  }

  std::vector<pid_t> pids(const std::string& command) const {
    std::ifstream in(file(command + ".pids"));
    std::vector<pid_t> found;
    for (long pid = 0; in >> pid;) found.push_back(static_cast<pid_t>(pid));
    return found;
  }

  bool wait_for_pid(const std::string& command, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pids(command).empty()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  // Closes the window and checks the end: within 2 s, status 0, the shutdown line the last one.
  void close_and_expect_prompt_exit(e2e::RunningProgram& program) {
    // The window is up before the clock starts: finding it is no part of the program's exit.
    const auto shown_by = std::chrono::steady_clock::now() + 5s;
    while (!display_->window_shown("Time Terminal") && std::chrono::steady_clock::now() < shown_by) {
      std::this_thread::sleep_for(10ms);
    }
    const auto closing = std::chrono::steady_clock::now();
    ASSERT_TRUE(display_->close_window("Time Terminal", 5s)) << dump(program);
    const auto ended = program.wait(10s);
    const auto took = std::chrono::steady_clock::now() - closing;
    ASSERT_TRUE(ended.has_value()) << dump(program);
    const auto took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    RecordProperty("close_to_exit_ms", static_cast<int>(took_ms));
    EXPECT_LT(took, 2s) << took_ms << " ms\n" << dump(program);
    EXPECT_EQ(ended->exit_code, 0) << dump(program);
    ASSERT_FALSE(program.lines().empty());
    EXPECT_EQ(program.lines().back(), kShutdown) << dump(program);
  }

  std::unique_ptr<e2e::Sandbox> sandbox_;
  fake_server::SampleCompany company_{"dev-key"};
  fake_server::FakeServer server_;
  std::optional<x11_testing::VirtualDisplay> display_;
};

TEST_F(Stop, ClosingTheWindowWhileACardWaitsOnASilentServerEndsAtOnce) {
  auto program = start();
  ASSERT_TRUE(program.wait_for_line("\u2705 Time Terminal ready!", 10s)) << dump(program);
  std::ofstream(file("cards"), std::ios::app) << "place 04A1B2C3\n";
  ASSERT_TRUE(program.wait_for_line("Processing NFC event", 10s)) << dump(program);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  auto identify_sent = [&] {
    for (const auto& request : server_.requests()) {
      if (request.path.ends_with("/identify")) return true;
    }
    return false;
  };
  while (!identify_sent() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(identify_sent());
  close_and_expect_prompt_exit(program);
}

TEST_F(Stop, ClosingTheWindowWhileCommandsHangEndsAtOnceAndEndsThem) {
  struct Case {
    std::string name;
    std::string command;
    int tab;
    std::vector<std::string> touches;
  } cases[] = {
      {"nmcli rescan", "nmcli", 1, {"tap configure_wifi_button"}},
      {"registration ssh", "ssh", 4, {"tap support_register_button", "tap confirm_dialog_confirm"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(file("touches"), std::ios::trunc).close();
    hanging_stub(c.command);
    auto program = start();
    ASSERT_TRUE(program.wait_for_line("\u2705 Time Terminal ready!", 10s)) << dump(program);
    open_admin_tab(c.tab);
    for (const auto& t : c.touches) touch(t);
    ASSERT_TRUE(wait_for_pid(c.command, 30s)) << dump(program);
    close_and_expect_prompt_exit(program);
    for (const pid_t pid : pids(c.command)) EXPECT_TRUE(process_state::ended_within(pid, 2s)) << pid;
  }
}

TEST_F(Stop, NoTunnelOutlivesTheProgramWhateverSignalEndsIt) {
  hanging_stub("ssh", "printf 'Allocated port 40213 for remote forward to localhost:22\\n' >&2\n");
  for (const int signal : {SIGTERM, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal));
    std::ofstream(file("touches"), std::ios::trunc).close();
    std::error_code ignored;
    fs::remove(file("ssh.pids"), ignored);
    auto program = start();
    ASSERT_TRUE(program.wait_for_line("\u2705 Time Terminal ready!", 10s)) << dump(program);
    open_admin_tab(4);
    touch("tap AdminSupportStartButton");
    touch("tap confirm_dialog_confirm");
    ASSERT_TRUE(program.wait_for_line("SSH tunnel allocated port: 40213", 30s)) << dump(program);
    const std::vector<pid_t> tunnel = pids("ssh");
    ASSERT_EQ(tunnel.size(), 1u);
    ASSERT_EQ(::getsid(tunnel[0]), tunnel[0]) << "the tunnel leads its own session";

    ASSERT_TRUE(program.kill(signal));
    const auto ended = program.wait(10s);
    ASSERT_TRUE(ended.has_value()) << dump(program);
    EXPECT_EQ(ended->signal, signal) << dump(program);
    EXPECT_TRUE(process_state::ended_within(tunnel[0], 2s)) << "ssh " << tunnel[0] << " outlived the program";
  }
}

}  // namespace
