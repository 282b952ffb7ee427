/*
 * Wraps one SQLite statement from compilation to column access and turns SQLite's result codes
 * into Result values. A caller prepares, binds parameters from index 1, then either steps through
 * rows and reads columns from index 0, or calls run for a statement without rows. Error texts come
 * from the connection, so they are fetched right after the failing call.
 */
#include "storage/sqlite_statement.h"

#include <fmt/format.h>

namespace storage {
namespace {

std::string_view type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}

}  // namespace

core::AppError sqlite_error(sqlite3* db) {
  return core::AppError::msg(sqlite3_errmsg(db));
}

core::Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed, so the text needs no terminating zero. Only the first statement in the
  // text is compiled.
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return sqlite_error(db);
  }
  return Statement(db, stmt);
}

core::Status Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) return sqlite_error(db_);
  return {};
}

core::Status Statement::bind(int index, std::string_view text) {
  // A null data pointer would bind NULL; an empty text must stay an empty text.
  const char* data = text.data() != nullptr ? text.data() : "";
  if (sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK) {
    return sqlite_error(db_);
  }
  return {};
}

core::Status Statement::bind(int index, std::optional<std::string_view> text) {
  if (text) return bind(index, *text);
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) return sqlite_error(db_);
  return {};
}

core::Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return sqlite_error(db_);
}

core::Result<std::int64_t> Statement::run() {
  while (true) {
    auto more = step();
    if (!more) return std::move(more).error();
    if (!*more) break;
  }
  // SQLite counts the rows of the connection's latest completed INSERT, UPDATE or DELETE, so this
  // is read straight after the statement ends.
  return static_cast<std::int64_t>(sqlite3_changes64(db_));
}

core::AppError Statement::column_type_error(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return core::AppError::msg(fmt::format("Invalid column type {} at index: {}, name: {}",
                                         type_name(sqlite3_column_type(stmt_, index)), index, name ? name : ""));
}

core::Result<std::int64_t> Statement::column_int(int index) const {
  if (sqlite3_column_type(stmt_, index) != SQLITE_INTEGER) return column_type_error(index);
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, index));
}

core::Result<std::string_view> Statement::column_text(int index) const {
  // The type is tested before sqlite3_column_text, which converts other types: without the test
  // the integer 42 would come back as "42".
  if (sqlite3_column_type(stmt_, index) != SQLITE_TEXT) return column_type_error(index);
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  // Asked for after the text, because a conversion can change the byte count.
  const int len = sqlite3_column_bytes(stmt_, index);
  if (text == nullptr) return sqlite_error(db_);  // out of memory while converting
  return std::string_view(text, static_cast<std::size_t>(len));
}

}  // namespace storage
