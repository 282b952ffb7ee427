#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/client.h"
#include "auth/auth_manager.h"
#include "config/settings.h"
#include "hardware/buzzer.h"
#include "session/session_state.h"
#include "storage/database.h"
#include "support/fake_server/fake_server.h"
#include "support/fake_server/sample_company.h"
#include "support/temp_dir/temp_dir.h"

namespace ui::testing {
class Harness;
}

namespace terminal_test {

inline constexpr const char* kTerminalId = "T-01";
inline constexpr const char* kApiKey = "rig-api-key";

// The terminal's real pieces wired together as start-up wires them, against the loopback server
// answering as the sample company, with a database in a temporary directory, the buzzer channel
// read by the test and, when asked for, the real main window offscreen.
class Rig {
  // First, so that it goes last: the database is closed before its directory is removed.
  test_support::TempDir directory_{"terminal-rig"};

 public:
  struct Options {
    bool with_ui = true;
    bool server_reachable = true;  // false: the client points at a port where nothing listens
    std::string language = "de";
    std::chrono::milliseconds request_timeout{3000};
    // The server's employees; the sample company's when empty.
    std::vector<fake_server::SampleEmployee> employees = {};
  };

  Rig();
  explicit Rig(Options options);
  ~Rig();
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  config::Settings settings;
  fake_server::FakeServer server;
  fake_server::SampleCompany company;
  std::shared_ptr<storage::Database> database;
  std::shared_ptr<api::ApiClient> api_client;
  std::shared_ptr<auth::AuthManager> auth_manager;
  std::shared_ptr<session::SessionState> session = std::make_shared<session::SessionState>();
  hardware::BuzzerChannel buzzer = hardware::make_buzzer_channel();
  std::unique_ptr<ui::testing::Harness> ui;  // null without UI

  const std::filesystem::path& directory() const { return directory_.path(); }

  // The tone requests sent since the last call, in order.
  std::vector<hardware::BuzzerPattern> tones();

  // Seeds the cache as the sync would, plus methods the sync never writes (a terminal id).
  void cache_employee(std::int64_t id, const std::string& name, const std::string& status);
  void cache_method(std::int64_t id, std::int64_t user_id, const std::string& type, const std::string& identifier,
                    std::optional<std::string> terminal_id = std::nullopt);

  // Lets the event loop run until `done` holds; false after `timeout`.
  bool wait_until(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(15000));
  // Lets the event loop run for `duration`.
  void run_for(std::chrono::milliseconds duration);
};

}  // namespace terminal_test
