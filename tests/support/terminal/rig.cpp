/*
 * Builds a terminal for tests from one settings object, which is filled first because the
 * database, the API client and the authentication manager are all made from it. The client and the
 * manager share that one database, which the cache helpers also write to. A step that fails there
 * throws. Waiting goes through wait_until, which runs Qt events on the calling thread between
 * checks.
 */
#include "support/terminal/rig.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "support/ui/harness.h"

namespace terminal_test {
Rig::Rig() : Rig(Options{}) {}

Rig::Rig(Options options)
    : company(kApiKey,
              options.employees.empty() ? fake_server::SampleCompany::default_employees() : options.employees) {
  settings.terminal.id = kTerminalId;
  settings.terminal.name = "Eingang";
  settings.terminal.identifier_salt = "rig-salt-for-the-identification-tests";
  // The fake server gets its handler in both cases; only the address given to the client differs.
  settings.api.base_url =
      options.server_reachable ? server.base_url() : "http://127.0.0.1:" + std::to_string(fake_server::refused_port());
  settings.api.api_key = kApiKey;
  settings.ui.language = options.language;
  server.set_handler(company.handler());

  auto db = storage::Database::open(directory() / "terminal.db", settings.terminal);
  if (!db) throw std::runtime_error("cannot open the rig's database: " + db.error().message());
  database = *db;

  auto config = api::ApiClientConfig::from_settings(settings);
  config.http.timeout = options.request_timeout;
  auto client = api::ApiClient::create(std::move(config), database);
  if (!client) throw std::runtime_error("cannot create the rig's client: " + client.error().message());
  api_client = *client;
  auth_manager = std::make_shared<auth::AuthManager>(settings, api_client, database);

  // Harness::start records a test failure and returns null when the window cannot be made or
  // exposed, so ui can be null even with with_ui set.
  if (options.with_ui) ui = ui::testing::Harness::start();
}

Rig::~Rig() {
  ui.reset();
}

// Drains the channel without waiting, so a second call straight after returns an empty list.
std::vector<hardware::BuzzerPattern> Rig::tones() {
  std::vector<hardware::BuzzerPattern> out;
  while (auto tone = buzzer.receiver.try_recv()) out.push_back(*tone);
  return out;
}

void Rig::cache_employee(std::int64_t id, const std::string& name, const std::string& status) {
  if (auto saved = database->save_user(id, name); !saved) throw std::runtime_error(saved.error().message());
  if (auto set = database->set_user_status(id, status); !set) throw std::runtime_error(set.error().message());
}

void Rig::cache_method(std::int64_t id, std::int64_t user_id, const std::string& type, const std::string& identifier,
                       std::optional<std::string> terminal_id) {
  storage::CachedAuthMethod method;
  method.id = id;
  method.user_id = user_id;
  method.type = type;
  method.identifier = identifier;
  method.terminal_id = std::move(terminal_id);
  if (auto saved = database->save_auth_method(method); !saved) throw std::runtime_error(saved.error().message());
}

// Checks `done` before the deadline, so a zero timeout still gets one check.
bool Rig::wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (QCoreApplication::instance() != nullptr) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      // processEvents does not carry out deleteLater by itself here, so those deletions are sent
      // explicitly.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The condition never holds, so wait_until uses the whole duration and its false result means
// nothing.
void Rig::run_for(std::chrono::milliseconds duration) {
  wait_until([] { return false; }, duration);
}

}  // namespace terminal_test
