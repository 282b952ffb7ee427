// What the whole program writes to its log over time: a sensor polled several times a second
// writes nothing while nothing happens, a fault of it once, and a card never in full.
#include <algorithm>
#include <cctype>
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

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kFingerprint = "velko_time_terminal_client::auth::fingerprint: ";
const std::string kThreadReady = "INFO " + kFingerprint + "R503 fingerprint thread ready (sensor_ok=true)";

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// The lines from index `from` on that start with `start`.
std::vector<std::string> lines_from(const e2e::RunningProgram& p, std::size_t from, const std::string& start) {
  std::vector<std::string> out;
  for (std::size_t i = from; i < p.lines().size(); ++i) {
    if (p.lines()[i].rfind(start, 0) == 0) out.push_back(p.lines()[i]);
  }
  return out;
}

class QuietLog : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto conflict = e2e::host_conflict()) GTEST_SKIP() << *conflict;
    sandbox_ = std::make_unique<e2e::Sandbox>(::testing::UnitTest::GetInstance()->current_test_info()->name());
    server_.set_handler(company_.handler());
    sensor_.set_template(1, 7);
    sandbox_->write_config(
        "[terminal]\nid = \"terminal-01\"\nname = \"Eingang\"\ncompany = \"Beispiel GmbH\"\n"
        "identifier_salt = \"e2e-salt-0123456789-0123456789-abcd\"\n[api]\nbase_url = \"" +
        server_.base_url() + "\"\napi_key = \"dev-key\"\n[hardware]\nfingerprint_uart = \"" + sensor_.slave_path() +
        "\"\n[auth]\n[ui]\n");
    std::ofstream(cards()) << "";
  }

  e2e::RunningProgram start(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen",
                                 "SIM_HARDWARE_ROOT=" + (sandbox_->root() / "board").string(),
                                 "SIM_NFC_CONTROL=" + cards().string()};
    env.insert(env.end(), extra.begin(), extra.end());
    auto started = e2e::RunningProgram::start(e2e::simulated_devices_path(), {}, sandbox_->environment(env),
                                              sandbox_->work().string());
    EXPECT_TRUE(started.ok());
    return std::move(started).value();
  }

  fs::path cards() const { return sandbox_->root() / "cards"; }

  // Reads the program's output until the sensor has seen `n` more image captures.
  void captures(e2e::RunningProgram& p, std::size_t n) {
    const std::size_t until = sensor_.count(0x01) + n;
    for (int i = 0; i < 300 && sensor_.count(0x01) < until; ++i) (void)p.wait_for_line("\x01 never", 50ms);
    ASSERT_GE(sensor_.count(0x01), until);
  }

  std::unique_ptr<e2e::Sandbox> sandbox_;
  fake_server::SampleCompany company_{"dev-key"};
  fake_server::FakeServer server_;
  auth::fingerprint::testing::R503Simulator sensor_;
};

TEST_F(QuietLog, IdleIsSilentASensorFaultIsLoggedOnceAndACardIsNeverLoggedInFull) {
  auto p = start();
  ASSERT_TRUE(p.wait_for_line("\u2705 Time Terminal ready!", 10s)) << e2e::dump(p);
  ASSERT_TRUE(p.wait_for_line(kThreadReady, 10s)) << e2e::dump(p);

  // Idle, no finger: a dozen detection cycles, each an image capture exchange, and no line of the
  // sensor's at all.
  const std::size_t idle_from = p.lines().size();
  captures(p, 12);
  EXPECT_EQ(lines_from(p, idle_from, "INFO " + kFingerprint), std::vector<std::string>{}) << e2e::dump(p);
  EXPECT_EQ(lines_from(p, idle_from, "WARN " + kFingerprint), std::vector<std::string>{}) << e2e::dump(p);

  // The sensor stops answering: one warning however often the cycle retries, then one line when
  // it answers again.
  const std::size_t fault_from = p.lines().size();
  sensor_.set_silent(true);
  ASSERT_TRUE(p.wait_for_line("WARN " + kFingerprint + "GenImage error: No response (timeout)", 10s)) << e2e::dump(p);
  captures(p, 4);
  sensor_.set_silent(false);
  ASSERT_TRUE(p.wait_for_line("INFO " + kFingerprint + "Fingerprint sensor answers again", 10s)) << e2e::dump(p);
  captures(p, 3);
  EXPECT_EQ(lines_from(p, fault_from, "WARN " + kFingerprint).size(), 1u) << e2e::dump(p);
  EXPECT_EQ(lines_from(p, fault_from, "ERROR " + kFingerprint).size(), 0u) << e2e::dump(p);
  EXPECT_EQ(lines_from(p, fault_from, "INFO " + kFingerprint).size(), 1u) << e2e::dump(p);

  // A card: its lines show "…" and the last four digits.
  std::ofstream(cards(), std::ios::app) << "place 04A1B2C3\n";
  ASSERT_TRUE(p.wait_for_line("Online NFC authentication successful for Anna Becker", 10s)) << e2e::dump(p);
  EXPECT_TRUE(p.line_with("INFO velko_time_terminal_client::auth::nfc: NFC card detected: \u2026B2C3")) << e2e::dump(p);
  EXPECT_TRUE(p.line_with("INFO velko_time_terminal_client::detection: Processing NFC event for UID: \u2026B2C3"))
      << e2e::dump(p);
  for (const auto& line : p.raw_lines()) EXPECT_EQ(upper(line).find("04A1B2C3"), std::string::npos) << line;
}

TEST_F(QuietLog, TheFilterVariableBringsEveryExchangeBack) {
  auto p = start({"SPDLOG_LEVEL=velko_time_terminal_client::auth::fingerprint=debug"});
  ASSERT_TRUE(p.wait_for_line(kThreadReady, 10s)) << e2e::dump(p);
  EXPECT_TRUE(p.wait_for_line("DEBUG " + kFingerprint + "Sent cmd 0x01, waiting for response (timeout=500ms)", 5s))
      << e2e::dump(p);
}

}  // namespace
