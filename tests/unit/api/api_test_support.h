#pragma once

#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/client.h"
#include "core/logging.h"
#include "storage/database.h"
#include "support/fake_server/fake_server.h"
#include "support/temp_dir/temp_dir.h"

namespace api_test {

using fake_server::FakeServer;
using fake_server::Reply;
using fake_server::Scheme;

inline const char* scheme_name(const testing::TestParamInfo<Scheme>& info) {
  return info.param == Scheme::https ? "Https" : "Http";
}

// Lowers a target's level for one test and restores it afterwards, so that no later test in the
// same program sees lines it did not ask for.
class LogLevel {
 public:
  LogLevel(std::string_view target, spdlog::level::level_enum level)
      : logger_(core::log::get(target)), old_(logger_->level()) {
    logger_->set_level(level);
  }
  ~LogLevel() { logger_->set_level(old_); }
  LogLevel(const LogLevel&) = delete;
  LogLevel& operator=(const LogLevel&) = delete;

 private:
  std::shared_ptr<spdlog::logger> logger_;
  spdlog::level::level_enum old_;
};

using test_support::TempDir;

inline constexpr const char* kTerminalId = "T-01";
inline constexpr const char* kApiKey = "secret-key-123";

inline std::shared_ptr<storage::Database> open_database(const std::filesystem::path& file) {
  config::TerminalSettings terminal;
  terminal.id = kTerminalId;
  terminal.identifier_salt = "test-salt-words-for-the-api-tests-x";
  auto db = storage::Database::open(file, terminal);
  if (!db) throw std::runtime_error("cannot open test database: " + db.error().message());
  return *db;
}

inline api::ApiClientConfig client_config(const FakeServer& server,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  api::ApiClientConfig config;
  config.base_url = server.base_url();
  config.terminal_id = kTerminalId;
  config.api_key = kApiKey;
  config.http.timeout = timeout;
  config.http.ca_file = server.ca_file();
  return config;
}

inline std::shared_ptr<api::ApiClient> make_client(api::ApiClientConfig config, std::shared_ptr<storage::Database> db) {
  auto client = api::ApiClient::create(std::move(config), std::move(db));
  if (!client) throw std::runtime_error("cannot create client: " + client.error().message());
  return *client;
}

// Reads the test database through a second connection, as a separate observer would.
class DbReader {
 public:
  explicit DbReader(const std::filesystem::path& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      throw std::runtime_error("cannot open database for reading");
    }
  }
  ~DbReader() { sqlite3_close(db_); }
  DbReader(const DbReader&) = delete;
  DbReader& operator=(const DbReader&) = delete;

  // Every row of the query, each column as text ("NULL" for NULL), joined by "|".
  std::vector<std::string> rows(const std::string& sql) const {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string("bad test query: ") + sqlite3_errmsg(db_));
    }
    std::vector<std::string> out;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        if (i > 0) row += "|";
        const auto* text = sqlite3_column_text(statement, i);
        row += text == nullptr ? "NULL" : reinterpret_cast<const char*>(text);
      }
      out.push_back(row);
    }
    sqlite3_finalize(statement);
    return out;
  }

  std::string value(const std::string& sql) const {
    const auto all = rows(sql);
    return all.empty() ? std::string("<no row>") : all.front();
  }

  void exec(const std::string& sql) const {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::string text = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error("test statement failed: " + text);
    }
  }

 private:
  sqlite3* db_ = nullptr;
};

// A server (HTTP or HTTPS), a fresh database and a client pointed at both. The client is declared
// last so that it closes its connections before the server stops.
class ApiFixture {
 protected:
  explicit ApiFixture(Scheme scheme)
      : server_(scheme),
        db_(open_database(dir_.path() / "data.db")),
        client_(make_client(client_config(server_), db_)) {}

  FakeServer server_;
  TempDir dir_;
  std::shared_ptr<storage::Database> db_;
  std::shared_ptr<api::ApiClient> client_;
  DbReader reader_{dir_.path() / "data.db"};
};

// The fixture on each scheme.
class ApiTest : public testing::TestWithParam<Scheme>, protected ApiFixture {
 protected:
  ApiTest() : ApiFixture(GetParam()) {}
};

}  // namespace api_test
