// The whole program: its start-up order, its shutdown and its failures, run as a separate process
// against the loopback server, the simulated fingerprint sensor and stub commands.
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/running_program.h"
#include "e2e/sandbox.h"
#include "r503/simulator.h"
#include "support/fake_server/fake_server.h"
#include "support/fake_server/sample_company.h"
#include "x11/virtual_display.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kRoot = "INFO velko_time_terminal_client: ";
const std::string kReady = kRoot + "\u2705 Time Terminal ready!";
const std::string kShutdown = kRoot + "Time Terminal shutting down...";

struct ConfigOptions {
  std::string base_url;
  std::string fingerprint_uart = "/nonexistent/ttyAMA0";
  bool nfc = true;
  bool fingerprint = true;
  int timeout_seconds = 10;
};

std::string config_text(const ConfigOptions& o) {
  return "[terminal]\nid = \"terminal-01\"\nname = \"Eingang\"\ncompany = \"Beispiel GmbH\"\n"
         "identifier_salt = \"e2e-salt-0123456789-0123456789-abcd\"\n"
         "[api]\nbase_url = \"" +
         o.base_url + "\"\napi_key = \"dev-key\"\ntimeout_seconds = " + std::to_string(o.timeout_seconds) +
         "\n[hardware]\nfingerprint_uart = \"" + o.fingerprint_uart +
         "\"\n[auth]\nnfc_enabled = " + (o.nfc ? "true" : "false") +
         "\nfingerprint_enabled = " + (o.fingerprint ? "true" : "false") + "\n[ui]\n";
}

// True when `expected` appear in `lines` in this order, each as the start of a line.
::testing::AssertionResult in_order(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
  std::size_t next = 0;
  for (const auto& line : lines) {
    if (next < expected.size() && line.rfind(expected[next], 0) == 0) ++next;
  }
  if (next == expected.size()) return ::testing::AssertionSuccess();
  std::string all;
  for (const auto& line : lines) all += "  " + line + "\n";
  return ::testing::AssertionFailure() << "missing in order: \"" << expected[next] << "\" in\n" << all;
}

bool has_line_starting(const std::vector<std::string>& lines, const std::string& start) {
  for (const auto& line : lines) {
    if (line.rfind(start, 0) == 0) return true;
  }
  return false;
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto conflict = e2e::host_conflict()) GTEST_SKIP() << *conflict;
    sandbox_ = std::make_unique<e2e::Sandbox>(::testing::UnitTest::GetInstance()->current_test_info()->name());
    server_.set_handler(company_.handler());
  }

  e2e::RunningProgram start(const std::vector<std::string>& extra_env, const std::vector<std::string>& args = {}) {
    auto program = e2e::RunningProgram::start(args, sandbox_->environment(extra_env), sandbox_->work().string());
    EXPECT_TRUE(program.ok());
    return std::move(program).value();
  }

  // The virtual display for tests that close the window; Xvfb is installed by scripts/setup.
  x11_testing::VirtualDisplay display() {
    auto display = x11_testing::VirtualDisplay::start();
    EXPECT_TRUE(display.ok()) << display.error().plain();
    return std::move(display).value();
  }

  std::unique_ptr<e2e::Sandbox> sandbox_;
  fake_server::SampleCompany company_{"dev-key"};
  fake_server::FakeServer server_;
};

TEST_F(Startup, NormalStartLogsInOrderAndClosingTheWindowEndsTheProcess) {
  auth::fingerprint::testing::R503Simulator sensor;
  sensor.set_template(1, 7);
  sandbox_->write_config(config_text({.base_url = server_.base_url(), .fingerprint_uart = sensor.slave_path()}));
  auto x = display();
  auto program = start({"DISPLAY=" + x.name()});

  ASSERT_TRUE(program.wait_for_line(kReady, 10s)) << program.standard_error();
  EXPECT_TRUE(in_order(
      program.lines(),
      {
          kRoot + "\U0001F550 Time Terminal v0.1.1 starting...",
          "INFO velko_time_terminal_client::config::settings: Loaded config from config.toml",
          kRoot + "Configuration loaded from: config.toml",
          "INFO velko_time_terminal_client::storage::database: Database opened at " + sandbox_->database().string(),
          kRoot + "Database initialized",
          kRoot + "API client initialized for: " + server_.base_url(),
          "WARN velko_time_terminal_client::hardware: GPIO not available (not on Raspberry Pi?): ",
          kRoot + "Hardware manager initialized",
          kRoot + "Buzzer not available, audio feedback disabled",
          "ERROR velko_time_terminal_client::auth: Failed to initialize NFC reader: ",
          kRoot + "Authentication manager ready",
          kRoot + "Fingerprint thread started",
          kRoot + "Initial connection check: WiFi=connected, Server=online",
          kReady,
      }));
  // The card reader is missing: no detection loop.
  EXPECT_FALSE(has_line_starting(program.lines(), kRoot + "NFC detection loop started"));
  EXPECT_TRUE(fs::exists(sandbox_->database()));
  // The connection check, then the initial sync.
  ASSERT_TRUE(server_.wait_for_requests(3, 10s));
  EXPECT_EQ(server_.requests()[0].target, "/api/time-terminal/status?user_id=1");
  EXPECT_EQ(server_.requests()[2].path, "/api/time-terminal/sync");
  EXPECT_EQ(sandbox_->calls().at(0), "hostname -I");

  const auto closing = std::chrono::steady_clock::now();
  ASSERT_TRUE(x.close_window("Time Terminal", 5s));
  const auto ended = program.wait(5s);
  ASSERT_TRUE(ended.has_value()) << e2e::dump(program);
  // Every thread ended within its deadline. How long the whole end took is reported, not asserted:
  // a loaded test machine says little about the terminal's own speed.
  RecordProperty(
      "close_to_exit_ms",
      static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closing).count()));
  EXPECT_FALSE(program.line_with("did not stop within")) << e2e::dump(program);
  EXPECT_EQ(ended->exit_code, 0) << program.standard_error();
  // The shutdown line is the last of the program's own; only threads ending may follow it.
  std::string last_own;
  for (const auto& line : program.lines()) {
    if (line.find(" velko_time_terminal_client: ") != std::string::npos) last_own = line;
  }
  EXPECT_EQ(last_own, kShutdown);
}

TEST_F(Startup, TerminationSignalEndsWithoutTheShutdownLine) {
  sandbox_->write_config(config_text({.base_url = server_.base_url(), .nfc = false, .fingerprint = false}));
  auto program = start({"QT_QPA_PLATFORM=offscreen"});
  ASSERT_TRUE(program.wait_for_line(kReady, 10s)) << program.standard_error();
  for (const auto& start : {"ERROR velko_time_terminal_client::auth", "INFO velko_time_terminal_client::auth",
                            "velko_time_terminal_client: Fingerprint", "velko_time_terminal_client: NFC"}) {
    EXPECT_FALSE(has_line_starting(program.lines(), start)) << start;
  }
  ASSERT_TRUE(program.kill(SIGTERM));
  const auto ended = program.wait(5s);
  ASSERT_TRUE(ended.has_value()) << e2e::dump(program);
  EXPECT_EQ(ended->signal, SIGTERM);
  EXPECT_FALSE(has_line_starting(program.lines(), kShutdown));
}

// The file holds the API key and the admin PIN hash: one warning at start when others may read it.
// The signals a process ignores, as the kernel lists them.
bool ignores(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigIgn:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1U) != 0;
  }
  return false;
}

// Started under nohup, the terminal keeps ignoring the hang-up (a closed login session) and still
// ends on a termination signal.
TEST_F(Startup, AHangUpIgnoredAtStartStaysIgnored) {
  sandbox_->write_config(config_text({.base_url = server_.base_url(), .nfc = false, .fingerprint = false}));
  auto started =
      e2e::RunningProgram::start("/usr/bin/nohup", {e2e::program_path()},
                                 sandbox_->environment({"QT_QPA_PLATFORM=offscreen"}), sandbox_->work().string());
  ASSERT_TRUE(started.ok()) << started.error().report();
  auto& program = *started;
  ASSERT_TRUE(program.wait_for_line(kReady, 10s)) << program.standard_error();
  EXPECT_TRUE(ignores(program.pid(), SIGHUP));
  ASSERT_TRUE(program.kill(SIGHUP));
  ASSERT_TRUE(program.kill(SIGTERM));
  const auto ended = program.wait(5s);
  ASSERT_TRUE(ended.has_value()) << e2e::dump(program);
  EXPECT_EQ(ended->signal, SIGTERM);
  EXPECT_FALSE(has_line_starting(program.lines(), kShutdown));
}

TEST_F(Startup, AConfigurationReadableByOthersIsWarnedAboutOnce) {
  const std::string warning =
      "WARN velko_time_terminal_client: Configuration file config.toml is readable by other users, yet holds the "
      "API key and the admin PIN hash: remove their access (chmod o-rwx)";
  for (const auto mode : {fs::perms(0644), fs::perms(0640)}) {
    SCOPED_TRACE(static_cast<int>(mode));
    sandbox_->write_config(config_text({.base_url = server_.base_url(), .nfc = false, .fingerprint = false}));
    fs::permissions(sandbox_->work() / "config.toml", mode);
    auto program = start({"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(program.wait_for_line(kReady, 10s)) << program.standard_error();
    ASSERT_TRUE(program.kill(SIGTERM));
    ASSERT_TRUE(program.wait(5s).has_value()) << e2e::dump(program);
    EXPECT_EQ(std::count(program.lines().begin(), program.lines().end(), warning), mode == fs::perms(0644) ? 1 : 0)
        << e2e::dump(program);
  }
}

TEST_F(Startup, WithoutConfigurationOnlyTheSetupScreenRuns) {
  auto x = display();
  auto program = start({"DISPLAY=" + x.name()});
  ASSERT_TRUE(program.wait_for_line("No configuration file found, showing setup screen", 10s))
      << program.standard_error();
  ASSERT_TRUE(x.close_window("Time Terminal", 5s));
  const auto ended = program.wait(5s);
  ASSERT_TRUE(ended.has_value()) << e2e::dump(program);
  EXPECT_EQ(ended->exit_code, 0) << program.standard_error();
  EXPECT_FALSE(has_line_starting(program.lines(), kShutdown));
  EXPECT_EQ(program.lines().size(), 2u) << program.lines().back();
  // Nothing was created, opened, asked or run.
  EXPECT_TRUE(fs::is_empty(sandbox_->data_home()));
  EXPECT_TRUE(fs::is_empty(sandbox_->work()));
  EXPECT_FALSE(fs::exists(sandbox_->home() / ".local"));
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_TRUE(sandbox_->calls().empty());
}

TEST_F(Startup, AnUnreachableWaylandDisplayFallsBackToX11) {
  auto x = display();
  // The wayland plugin is installed, but nothing listens on the announced socket.
  auto program = start({"WAYLAND_DISPLAY=wayland-9", "DISPLAY=" + x.name()});
  ASSERT_TRUE(program.wait_for_line("No configuration file found, showing setup screen", 10s))
      << program.standard_error();
  // The window appears on the X server, and closing it there ends the program normally.
  ASSERT_TRUE(x.close_window("Time Terminal", 5s)) << e2e::dump(program);
  const auto ended = program.wait(5s);
  ASSERT_TRUE(ended.has_value()) << e2e::dump(program);
  EXPECT_EQ(ended->exit_code, 0) << program.standard_error();
}

TEST_F(Startup, QtLoadsTheCheckedPlatformInsteadOfStoppingOnTheFirstListed) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().rfind("card", 0) == 0) GTEST_SKIP() << "this machine has a DRM device";
  }
  sandbox_->write_config(config_text({.base_url = server_.base_url(), .nfc = false, .fingerprint = false}));
  // Left to itself, Qt would load eglfs first and stop the process for want of a DRM device.
  auto program = start({"QT_QPA_PLATFORM=eglfs;offscreen"});
  ASSERT_TRUE(program.wait_for_line(kReady, 10s)) << e2e::dump(program);
  ASSERT_TRUE(program.kill(SIGTERM));
  const auto ended = program.wait(5s);
  ASSERT_TRUE(ended.has_value()) << e2e::dump(program);
  EXPECT_EQ(ended->signal, SIGTERM) << e2e::dump(program);
}

TEST_F(Startup, UncreatableDatabaseDirectoryEndsWithItsCause) {
  // Root may create any directory; a regular file in the path stops it all the same.
  const fs::path blocker = sandbox_->root() / "blocker";
  std::ofstream(blocker) << "";
  sandbox_->write_config(config_text({.base_url = server_.base_url()}));
  auto program = start({"QT_QPA_PLATFORM=offscreen", "XDG_DATA_HOME=" + blocker.string()});
  const auto ended = program.wait(10s);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->exit_code, 1);
  EXPECT_EQ(program.standard_error(), "Error: Failed to create directory " +
                                          (blocker / "velko-time-terminal").string() +
                                          "\n\nCaused by:\n    Not a directory (os error 20)\n");
  EXPECT_FALSE(has_line_starting(program.lines(), kRoot + "Database initialized"));
}

TEST_F(Startup, ServerDownStillBringsTheTerminalUp) {
  struct Case {
    std::string name;
    std::string base_url;
    std::chrono::milliseconds at_least;
  } cases[] = {
      {"refused", "http://127.0.0.1:" + std::to_string(fake_server::refused_port()), 0ms},
      // A server that never answers holds start-up for the request time-out, then it goes on.
      {"silent", server_.base_url(), 1000ms},
  };
  server_.set_handler([](const fake_server::RecordedRequest&) { return fake_server::Reply::stall(); });
  for (const auto& c : cases) {
    sandbox_->write_config(
        config_text({.base_url = c.base_url, .nfc = false, .fingerprint = false, .timeout_seconds = 1}));
    const auto started = std::chrono::steady_clock::now();
    auto program = start({"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(program.wait_for_line(kReady, 10s)) << c.name << program.standard_error();
    EXPECT_GE(std::chrono::steady_clock::now() - started, c.at_least) << c.name;
    const auto check = program.line_with("Initial connection check:");
    ASSERT_TRUE(check.has_value()) << c.name;
    EXPECT_EQ(*check, kRoot + "Initial connection check: WiFi=connected, Server=offline");
    program.kill(SIGTERM);
    EXPECT_TRUE(program.wait(5s).has_value());
  }
  server_.release_stalled();
}

}  // namespace
