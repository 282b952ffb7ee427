// The whole program on a simulated board: a card on the MFRC522 register model, the buzzer on the
// test's PWM tree, the server down. Runs the terminal program built with the simulated devices.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "config/settings.h"
#include "e2e/running_program.h"
#include "e2e/sandbox.h"
#include "pwm/pwm_tree.h"
#include "storage/database.h"
#include "support/fake_server/fake_server.h"
#include "x11/virtual_display.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kSalt = "e2e-salt-0123456789-0123456789-abcd";

class Devices : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto conflict = e2e::host_conflict()) GTEST_SKIP() << *conflict;
    sandbox_ = std::make_unique<e2e::Sandbox>(::testing::UnitTest::GetInstance()->current_test_info()->name());
    pwm_.add_channel(0, 0);
    sandbox_->write_config(
        "[terminal]\nid = \"terminal-01\"\nname = \"Eingang\"\ncompany = \"Beispiel GmbH\"\n"
        "identifier_salt = \"" +
        kSalt + "\"\n[api]\nbase_url = \"http://127.0.0.1:" + std::to_string(fake_server::refused_port()) +
        "\"\napi_key = \"dev-key\"\n[hardware]\n[auth]\nfingerprint_enabled = false\n[ui]\n");
    // The cache as an earlier sync left it: Anna with her card.
    config::TerminalSettings terminal{"terminal-01", "Eingang", "Beispiel GmbH", kSalt};
    auto database = storage::Database::open(sandbox_->database(), terminal);
    ASSERT_TRUE(database.ok()) << database.error().report();
    ASSERT_TRUE((*database)->save_user(1, "Anna Becker").ok());
    ASSERT_TRUE((*database)->save_auth_method({101, 1, "nfc", "04A1B2C3", std::nullopt, "Karte", true}).ok());
  }

  e2e::RunningProgram start(const std::vector<std::string>& extra) {
    std::vector<std::string> env{"SIM_HARDWARE_ROOT=" + pwm_.root().string(), "SIM_NFC_CONTROL=" + control().string()};
    env.insert(env.end(), extra.begin(), extra.end());
    auto started = e2e::RunningProgram::start(e2e::simulated_devices_path(), {}, sandbox_->environment(env),
                                              sandbox_->work().string());
    EXPECT_TRUE(started.ok());
    return std::move(started).value();
  }

  fs::path control() const { return sandbox_->root() / "cards"; }
  void present(const std::string& uid) const { std::ofstream(control(), std::ios::app) << "place " << uid << "\n"; }

  // Waits until the buzzer output is switched on.
  bool wait_for_tone(std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (pwm_.read_channel(0, "enable") == "1") return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }

  std::unique_ptr<e2e::Sandbox> sandbox_;
  pwm_testing::PwmTree pwm_;
};

TEST_F(Devices, ACardIsAnsweredFromTheCacheAndAStopNeverLeavesTheBuzzerOn) {
  struct Case {
    std::string name;
    bool close_window;  // else SIGTERM
  } cases[] = {{"SIGTERM", false}, {"window closed", true}};
  for (const auto& c : cases) {
    std::optional<x11_testing::VirtualDisplay> display;
    if (c.close_window) {
      auto started = x11_testing::VirtualDisplay::start();
      ASSERT_TRUE(started.ok()) << started.error().plain();
      display.emplace(std::move(*started));
    }
    std::ofstream(control()) << "";
    auto program = start({c.close_window ? "DISPLAY=" + display->name() : "QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(program.wait_for_line("\u2705 Time Terminal ready!", 10s)) << e2e::dump(program);
    for (const auto& line :
         {"INFO velko_time_terminal_client::hardware: Buzzer initialized on GPIO 18",
          "INFO velko_time_terminal_client: Buzzer ready for audio feedback",
          "INFO velko_time_terminal_client::auth: NFC reader initialized",
          "INFO velko_time_terminal_client: Initial connection check: WiFi=connected, Server=offline",
          "INFO velko_time_terminal_client: NFC detection loop started in dedicated thread"}) {
      EXPECT_TRUE(program.line_with(line)) << line << "\n" << e2e::dump(program);
    }

    present("04A1B2C3");
    EXPECT_TRUE(program.wait_for_line("Offline NFC authentication successful for Anna Becker", 10s))
        << c.name << "\n"
        << e2e::dump(program);
    // Stopped in the middle of the confirmation tone.
    ASSERT_TRUE(wait_for_tone(5s)) << c.name;
    if (c.close_window) {
      ASSERT_TRUE(display->close_window("Time Terminal", 5s));
    } else {
      ASSERT_TRUE(program.kill(SIGTERM));
    }
    const auto ended = program.wait(5s);
    ASSERT_TRUE(ended.has_value()) << c.name;
    EXPECT_EQ(ended->signal, c.close_window ? 0 : SIGTERM) << c.name;
    EXPECT_EQ(ended->exit_code, c.close_window ? 0 : -1) << c.name;
    EXPECT_EQ(program.line_with("Time Terminal shutting down...").has_value(), c.close_window) << c.name;
    EXPECT_EQ(pwm_.read_channel(0, "enable"), "0") << c.name;
  }
}

// A hostile server: the name it sends for a card holds a line feed, a forged log line and an escape
// sequence. The program writes it as one escaped line. A command it runs after talking to the
// server (the status refresh's `hostname` half a minute after start) holds no descriptor of it:
// the stub's child shell lists its own descriptors, and finds 0, 1 and 2 only.
TEST_F(Devices, AServerSentNameStaysOneLineAndCommandsGetOnlyTheStandardDescriptors) {
  fake_server::FakeServer server;
  server.set_handler([](const fake_server::RecordedRequest& request) {
    if (request.path == "/api/time-terminal/identify") {
      return fake_server::Reply::json(200,
                                      R"({"data":{"user":{"id":1,"name":"Mallory\n2024-01-01T00:00:00.000000Z ERROR )"
                                      R"(velko_time_terminal_client: forged\r\u001b[2J"},"status":"stopped"}})");
    }
    if (request.path == "/api/time-terminal/sync") {
      return fake_server::Reply::json(200, R"({"data":{"users":[],"synced_at":"2024-01-01T00:00:00Z"}})");
    }
    return fake_server::Reply::json(200, "{}");
  });
  sandbox_->write_config(
      "[terminal]\nid = \"terminal-01\"\nname = \"Eingang\"\ncompany = \"Beispiel GmbH\"\nidentifier_salt = \"" +
      kSalt + "\"\n[api]\nbase_url = \"" + server.base_url() +
      "\"\napi_key = \"dev-key\"\n[hardware]\n[auth]\nfingerprint_enabled = false\n[ui]\n");
  const fs::path listings = sandbox_->root() / "fds";
  sandbox_->stub("hostname", "/bin/sh -c '/bin/ls /proc/$$/fd; :' >> '" + listings.string() + "'\necho --- >> '" +
                                 listings.string() + "'\necho '192.168.1.50 '");

  auto program = start({"QT_QPA_PLATFORM=offscreen"});
  ASSERT_TRUE(program.wait_for_line("\u2705 Time Terminal ready!", 10s)) << e2e::dump(program);
  present("04A1B2C3");
  const auto line = program.wait_for_line("Online NFC authentication successful for", 10s);
  ASSERT_TRUE(line) << e2e::dump(program);
  EXPECT_EQ(e2e::without_time(*line),
            "INFO velko_time_terminal_client::detection: Online NFC authentication successful for Mallory\\n"
            "2024-01-01T00:00:00.000000Z ERROR velko_time_terminal_client: forged\\r\\x1b[2J");
  for (const auto& raw : program.raw_lines()) {
    EXPECT_EQ(raw.find_first_of("\r\x1b"), std::string::npos) << raw;
    EXPECT_FALSE(raw.starts_with("2024-01-01T00:00:00.000000Z")) << raw;
  }

  // The start's own check ran before any request; the refresh after 30 s runs after them.
  std::string listed;
  const auto deadline = std::chrono::steady_clock::now() + 45s;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(listings);
    listed.assign(std::istreambuf_iterator<char>(in), {});
    if (listed.find("---\n") != listed.rfind("---\n")) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_GE(server.request_count(), 3u);
  EXPECT_EQ(listed, "0\n1\n2\n---\n0\n1\n2\n---\n");
  ASSERT_TRUE(program.kill(SIGTERM));
  EXPECT_TRUE(program.wait(5s).has_value());
}

}  // namespace
