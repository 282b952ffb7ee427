#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace storage {

// The connection's current error as an AppError (SQLite's own message).
core::AppError sqlite_error(sqlite3* db);

// One prepared statement, finalised when it goes out of scope. Text parameters are bound without
// a copy: the bound views must outlive the statement.
class Statement {
 public:
  static core::Result<Statement> prepare(sqlite3* db, std::string_view sql);

  Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }

  int parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

  core::Status bind(int index, std::int64_t value);
  core::Status bind(int index, std::string_view text);
  core::Status bind(int index, std::optional<std::string_view> text);  // none binds NULL

  // true: a row is ready; false: the statement has run to completion.
  core::Result<bool> step();
  // Runs a statement that returns no rows; returns the number of rows it changed.
  core::Result<std::int64_t> run();

  // Column readers insist on the storage type: a NULL or a value of another type is an error.
  core::Result<std::int64_t> column_int(int index) const;
  // The view is valid until the next step.
  core::Result<std::string_view> column_text(int index) const;

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  core::AppError column_type_error(int index) const;

  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

}  // namespace storage
