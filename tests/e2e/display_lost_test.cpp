// The whole program losing its display: the X server ended, killed or hung up (Xvfb takes a hang-up
// as a reset, which drops every client), with the terminal idle or right after a card tap with a
// booking queued offline. The program ends with status 1 after one line that says why, its threads
// stopped before anything of the process is released, the buzzer off, and the database holding the
// queued booking whole. Threads that outlive what the exit releases crash the program in some runs
// only, at varying spots: each case runs several times (ctest runs them side by side). Runs the
// terminal built with simulated devices (card reader, fingerprint sensor, buzzer), driven by cards
// and touches on its real window.
#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "config/settings.h"
#include "e2e/running_program.h"
#include "e2e/sandbox.h"
#include "pwm/pwm_tree.h"
#include "r503/simulator.h"
#include "storage/database.h"
#include "support/fake_server/fake_server.h"
#include "x11/virtual_display.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kSalt = "e2e-salt-0123456789-0123456789-abcd";
const std::string kLost = "ERROR velko_time_terminal_client: Display connection lost, shutting down";
constexpr int kRepetitions = 3;

struct Way {
  const char* name;
  int signal;
};
constexpr Way kWays[] = {{"ended", SIGTERM}, {"killed", SIGKILL}, {"hung_up", SIGHUP}};

void PrintTo(const Way& way, std::ostream* out) {
  *out << way.name;
}

// One answer of a query on the database as a file left behind: the first column of every row.
std::vector<std::string> query(const fs::path& database, const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    rows.push_back(std::string("open failed: ") + sqlite3_errmsg(db));
  } else {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      rows.push_back(std::string("query failed: ") + sqlite3_errmsg(db));
    }
    while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(statement, 0);
      rows.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "NULL");
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return rows;
}

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto conflict = e2e::host_conflict()) GTEST_SKIP() << *conflict;
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    sandbox_ = std::make_unique<e2e::Sandbox>(name);
    pwm_.add_channel(0, 0);
    // The fingerprint worker and its event task run as well: they log from their own threads.
    sensor_.set_template(1, 7);
    sandbox_->write_config(
        "[terminal]\nid = \"terminal-01\"\nname = \"Eingang\"\ncompany = \"Beispiel GmbH\"\n"
        "identifier_salt = \"" +
        kSalt + "\"\n[api]\nbase_url = \"http://127.0.0.1:" + std::to_string(fake_server::refused_port()) +
        "\"\napi_key = \"dev-key\"\n[hardware]\nfingerprint_uart = \"" + sensor_.slave_path() + "\"\n[auth]\n[ui]\n");
    // The cache as an earlier sync left it: Anna and Sofia with their cards.
    config::TerminalSettings terminal{"terminal-01", "Eingang", "Beispiel GmbH", kSalt};
    auto database = storage::Database::open(sandbox_->database(), terminal);
    ASSERT_TRUE(database.ok()) << database.error().report();
    ASSERT_TRUE((*database)->save_user(1, "Anna Becker").ok());
    ASSERT_TRUE((*database)->save_auth_method({101, 1, "nfc", "04A1B2C3", std::nullopt, "Karte", true}).ok());
    ASSERT_TRUE((*database)->save_user(5, "Sofia Rossi").ok());
    ASSERT_TRUE((*database)->save_auth_method({501, 5, "nfc", "11223344", std::nullopt, "Karte", true}).ok());
    std::ofstream(file("cards")) << "";
    std::ofstream(file("touches")) << "";
    auto display = x11_testing::VirtualDisplay::start();
    ASSERT_TRUE(display.ok()) << display.error().plain();
    display_.emplace(std::move(*display));
  }

  // `extra`: more of the environment ("NAME=value").
  e2e::RunningProgram start(std::vector<std::string> extra = {}) {
    auto started = e2e::RunningProgram::start(e2e::simulated_devices_path(), {},
                                              sandbox_->board_environment(display_->name(), pwm_.root(), extra),
                                              sandbox_->work().string());
    EXPECT_TRUE(started.ok());
    return std::move(started).value();
  }

  fs::path file(const std::string& name) const { return sandbox_->root() / name; }
  void append(const std::string& name, const std::string& line) const {
    std::ofstream(file(name), std::ios::app) << line << "\n";
  }

  std::unique_ptr<e2e::Sandbox> sandbox_;
  pwm_testing::PwmTree pwm_;
  auth::fingerprint::testing::R503Simulator sensor_;
  std::optional<x11_testing::VirtualDisplay> display_;
};

class LosingTheDisplay : public DisplayTest, public ::testing::WithParamInterface<std::tuple<Way, bool, int>> {};

TEST_P(LosingTheDisplay, EndsWithStatusOneAndLeavesTheDatabaseWhole) {
  const Way& way = std::get<0>(GetParam());
  const bool after_tap = std::get<1>(GetParam());
  auto program = start();
  ASSERT_TRUE(program.wait_for_line("\u2705 Time Terminal ready!", 20s)) << e2e::dump(program);
  // The sensor's thread comes up beside the start-up, before or after its last line.
  const std::string sensor_ready = "R503 fingerprint thread ready (sensor_ok=true)";
  ASSERT_TRUE(program.line_with(sensor_ready) || program.wait_for_line(sensor_ready, 10s)) << e2e::dump(program);
  const auto shown_by = std::chrono::steady_clock::now() + 10s;
  while (!display_->window_shown("Time Terminal") && std::chrono::steady_clock::now() < shown_by) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(display_->window_shown("Time Terminal")) << e2e::dump(program);

  if (after_tap) {
    append("cards", "place 04A1B2C3");
    ASSERT_TRUE(program.wait_for_line("Offline NFC authentication successful for Anna Becker", 10s))
        << e2e::dump(program);
    append("touches", "tap clock_in_tile");
    ASSERT_TRUE(program.wait_for_line("Network error, queued for offline sync", 15s)) << e2e::dump(program);
    // The next card: the display goes the moment the detection loop takes it.
    append("cards", "place 11223344");
    ASSERT_TRUE(program.wait_for_line("Processing NFC event", 10s)) << e2e::dump(program);
  }
  ASSERT_TRUE(display_->signal_server(way.signal));

  const auto ended = program.wait(20s);
  const std::string output = e2e::dump(program);
  ASSERT_TRUE(ended.has_value()) << "still running\n" << output;
  EXPECT_EQ(ended->signal, 0) << output;
  EXPECT_EQ(ended->exit_code, 1) << output;
  EXPECT_EQ(std::count(program.lines().begin(), program.lines().end(), kLost), 1) << output;
  EXPECT_FALSE(program.line_with("Time Terminal shutting down...")) << output;
  // Ended in the middle of a tone, the buzzer would sound on.
  EXPECT_EQ(pwm_.read_channel(0, "enable"), "0");

  EXPECT_EQ(query(sandbox_->database(), "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  EXPECT_EQ(query(sandbox_->database(), "SELECT action || ' ' || employee_id FROM offline_entries"),
            after_tap ? std::vector<std::string>{"start 1"} : std::vector<std::string>{});
  EXPECT_EQ(query(sandbox_->database(), "SELECT count(*) FROM auth_methods"), std::vector<std::string>{"2"});
}

std::string case_name(const ::testing::TestParamInfo<LosingTheDisplay::ParamType>& info) {
  const Way& way = std::get<0>(info.param);
  return std::string(way.name) + (std::get<1>(info.param) ? "_after_a_tap_" : "_idle_") +
         std::to_string(std::get<2>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Ways, LosingTheDisplay,
                         ::testing::Combine(::testing::ValuesIn(kWays), ::testing::Bool(),
                                            ::testing::Range(0, kRepetitions)),
                         case_name);

// A tone that lasts (the buzzer's thread stalled inside it, as one whose device writes hang would)
// when the display goes away: the stop cannot end that thread and misses its deadline, and the
// process ends with the buzzer off all the same.
class LosingTheDisplayMidTone : public DisplayTest {};

TEST_F(LosingTheDisplayMidTone, EndsWithTheBuzzerOffThoughTheStopMissesItsDeadline) {
  auto program = start({"SIM_BUZZER_STALL_MS=60000"});
  ASSERT_TRUE(program.wait_for_line("\u2705 Time Terminal ready!", 20s)) << e2e::dump(program);
  append("cards", "place 04A1B2C3");
  ASSERT_TRUE(program.wait_for_line("Offline NFC authentication successful for Anna Becker", 10s))
      << e2e::dump(program);
  const auto sounding_by = std::chrono::steady_clock::now() + 10s;
  while (pwm_.read_channel(0, "enable") != "1" && std::chrono::steady_clock::now() < sounding_by) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(pwm_.read_channel(0, "enable"), "1") << "the tone sounds\n" << e2e::dump(program);

  const auto losing = std::chrono::steady_clock::now();
  ASSERT_TRUE(display_->signal_server(SIGTERM));
  const auto ended = program.wait(20s);
  const auto took_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - losing).count();
  const std::string output = e2e::dump(program);
  ASSERT_TRUE(ended.has_value()) << "still running\n" << output;
  RecordProperty("end_ms", static_cast<int>(took_ms));
  EXPECT_EQ(ended->exit_code, 1) << output;
  EXPECT_TRUE(program.line_with("Stopping at exit did not end within 5000 ms")) << output;
  EXPECT_EQ(pwm_.read_channel(0, "enable"), "0") << took_ms << " ms\n" << output;
}

}  // namespace
