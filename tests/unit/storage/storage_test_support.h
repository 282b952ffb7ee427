/*
 * Gives the storage tests a configured database and a second, plain SQLite connection to the same
 * file. A test opens the Database with open_db, then hands the same path to RawDb to arrange or
 * read rows behind its back. Failures in both are thrown as exceptions, which end the test with
 * the SQL or the report in the message.
 */
#pragma once

#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/settings.h"
#include "storage/database.h"
#include "support/temp_dir/temp_dir.h"

namespace storage::test {

using test_support::TempDir;

inline constexpr const char* kTestSalt = "amber-brook-cedar-delta-ember-fjord";  // 35 characters

// Passing std::nullopt as the salt leaves the terminal without a configured one, while omitting it
// gives kTestSalt.
inline config::TerminalSettings terminal(std::string id = "T1", std::optional<std::string> salt = kTestSalt) {
  config::TerminalSettings t;
  t.id = std::move(id);
  t.identifier_salt = std::move(salt);
  return t;
}

inline std::shared_ptr<Database> open_db(const std::filesystem::path& path,
                                         const config::TerminalSettings& t = terminal()) {
  auto db = Database::open(path, t);
  // An exception also works in a function that returns a value and in a fixture's member
  // initialisers, where ASSERT_TRUE cannot be used.
  if (!db) throw std::runtime_error("open failed: " + db.error().report());
  return *db;
}

// A second, plain connection to the file, for arranging rows the public interface cannot write
// and for reading columns it does not return.
class RawDb {
 public:
  explicit RawDb(const std::filesystem::path& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("raw open failed");
    // While the Database holds a lock, SQLite retries for up to 5000 ms before it reports the file
    // as busy.
    sqlite3_busy_timeout(db_, 5000);
  }
  ~RawDb() { sqlite3_close(db_); }
  // A copy would close the same handle a second time.
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  void exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      // The message is copied before SQLite's buffer is freed, because the exception is built
      // afterwards.
      std::string msg = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error("raw exec failed: " + msg + " in " + sql);
    }
  }

  // Every row of a query, each column as text ("NULL" for NULL).
  std::vector<std::vector<std::string>> rows(const std::string& sql) {
    std::vector<std::vector<std::string>> out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
      throw std::runtime_error("raw prepare failed: " + sql);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        // SQLite may reuse this buffer at the next step, so the text is copied into the row. A
        // stored text "NULL" looks the same as a real NULL.
        const auto* t = sqlite3_column_text(stmt, i);
        row.emplace_back(t ? reinterpret_cast<const char*>(t) : "NULL");
      }
      out.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return out;
  }

  // Takes the first column of the first row and ignores the rest; a query without rows throws.
  std::string scalar(const std::string& sql) {
    auto r = rows(sql);
    if (r.empty() || r.front().empty()) throw std::runtime_error("no value: " + sql);
    return r.front().front();
  }

 private:
  sqlite3* db_ = nullptr;
};

// Log targets by which a test picks messages out of a Capture.
inline constexpr const char* kDatabaseTarget = "velko_time_terminal_client::storage::database";
inline constexpr const char* kClientTarget = "velko_time_terminal_client::api::client";

}  // namespace storage::test
