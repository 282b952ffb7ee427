// Cache of employees and identification methods, and the offline lookup.
#include <fmt/format.h>

#include "core/logging.h"
#include "storage/database.h"
#include "storage/sqlite_statement.h"

namespace storage {
namespace {

std::shared_ptr<spdlog::logger> logger() {
  return core::log::module("storage::database");
}

// The employee of a matching method; none when the row is gone.
core::Result<std::optional<CachedUser>> read_user(sqlite3* db, std::int64_t user_id) {
  // Called with the mutex already held by the lookup. Both texts are copied into the result before
  // the statement, and SQLite's column memory with it, goes away.
  auto stmt = Statement::prepare(db, "SELECT name, status FROM users WHERE id = ?1");
  if (!stmt) return std::move(stmt).error();
  if (auto b = stmt->bind(1, user_id); !b) return std::move(b).error();
  auto row = stmt->step();
  if (!row) return std::move(row).error();
  if (!*row) return std::optional<CachedUser>();
  auto name = stmt->column_text(0);
  if (!name) return std::move(name).error();
  auto status = stmt->column_text(1);
  if (!status) return std::move(status).error();
  return std::optional<CachedUser>(CachedUser{user_id, std::string(*name), std::string(*status)});
}

// Drops the count that `run` returns, so an UPDATE that matches no row is still a success.
core::Status run_without_rows(Statement& stmt) {
  auto done = stmt.run();
  if (!done) return std::move(done).error();
  return {};
}

// Each id as its own numbered parameter, as long as SQLite allows that many.
core::Result<std::int64_t> delete_except_bound(sqlite3* db, std::span<const std::int64_t> keep_ids) {
  // Example: the ids 4, 7, 9 give the marks "?,?,?" and the condition id NOT IN (?,?,?).
  std::string marks;
  marks.reserve(keep_ids.size() * 2);
  for (std::size_t i = 0; i < keep_ids.size(); ++i) marks.append(i == 0 ? "?" : ",?");
  const std::string sql = fmt::format("DELETE FROM auth_methods WHERE id NOT IN ({})", marks);
  auto stmt = Statement::prepare(db, sql);
  if (!stmt) return std::move(stmt).error();
  // An unbound parameter would be NULL, and NOT IN over a list containing NULL is never true, so
  // the statement would quietly delete nothing.
  if (static_cast<std::size_t>(stmt->parameter_count()) != keep_ids.size()) {
    return core::AppError::msg(fmt::format("Wrong number of parameters passed to query. Got {}, needed {}",
                                           keep_ids.size(), stmt->parameter_count()));
  }
  // SQLite numbers parameters from 1, hence i + 1.
  for (std::size_t i = 0; i < keep_ids.size(); ++i) {
    if (auto b = stmt->bind(static_cast<int>(i + 1), keep_ids[i]); !b) return std::move(b).error();
  }
  return stmt->run();
}

// Beyond SQLite's parameter limit the ids travel as one JSON array; still one statement, so the
// deletion stays atomic.
core::Result<std::int64_t> delete_except_json(sqlite3* db, std::span<const std::int64_t> keep_ids) {
  // The ids 4, 7, 9 become the text [4,7,9], which `json_each` turns back into one row per id
  // under a single parameter.
  const std::string list = fmt::format("[{}]", fmt::join(keep_ids, ","));
  auto stmt = Statement::prepare(db, "DELETE FROM auth_methods WHERE id NOT IN (SELECT value FROM json_each(?1))");
  if (!stmt) return std::move(stmt).error();
  if (auto b = stmt->bind(1, std::string_view(list)); !b) return std::move(b).error();
  return stmt->run();
}

}  // namespace

// REPLACE deletes the old row first, and the cascade takes the employee's methods with it. Save
// the employee before its methods; in the reverse order the methods would be lost again.
core::Status Database::save_user(std::int64_t id, std::string_view name) {
  {
    std::lock_guard lock(mutex_);
    lookup_cache_.invalidate();  // a replaced employee loses its methods
    auto stmt = Statement::prepare(
        db_, "INSERT OR REPLACE INTO users (id, name, synced_at) VALUES (?1, ?2, CURRENT_TIMESTAMP)");
    if (!stmt) return std::move(stmt).error();
    if (auto b = stmt->bind(1, id); !b) return b;
    if (auto b = stmt->bind(2, name); !b) return b;
    if (auto done = run_without_rows(*stmt); !done) return done;
  }
  logger()->debug("Saved user: {} ({})", name, id);
  return {};
}

// The employee must already be stored: with foreign keys on, an unknown `user_id` makes the insert
// fail.
core::Status Database::save_auth_method(const CachedAuthMethod& method) {
  {
    std::lock_guard lock(mutex_);
    // Comes before the write, so every return below, failures included, leaves the cache
    // invalidated.
    lookup_cache_.invalidate();
    // Encryption draws a fresh nonce, so saving the same identifier twice stores two different
    // texts.
    auto stored = cipher_.encrypt(method.identifier);
    if (!stored) return std::move(stored).error();
    auto stmt = Statement::prepare(db_,
                                   "INSERT OR REPLACE INTO auth_methods "
                                   "(id, user_id, type, identifier, terminal_id, name, is_active, synced_at) "
                                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, CURRENT_TIMESTAMP)");
    if (!stmt) return std::move(stmt).error();
    // Keeps an absent value distinct from an empty string.
    const auto optional_view = [](const std::optional<std::string>& s) {
      return s ? std::optional<std::string_view>(*s) : std::nullopt;
    };
    if (auto b = stmt->bind(1, method.id); !b) return b;
    if (auto b = stmt->bind(2, method.user_id); !b) return b;
    if (auto b = stmt->bind(3, std::string_view(method.type)); !b) return b;
    if (auto b = stmt->bind(4, std::string_view(*stored)); !b) return b;
    if (auto b = stmt->bind(5, optional_view(method.terminal_id)); !b) return b;
    if (auto b = stmt->bind(6, optional_view(method.name)); !b) return b;
    if (auto b = stmt->bind(7, std::int64_t{method.is_active ? 1 : 0}); !b) return b;
    if (auto done = run_without_rows(*stmt); !done) return done;
  }
  logger()->debug("Saved auth method: {} type={} for user {}", method.id, method.type, method.user_id);
  return {};
}

core::Result<std::int64_t> Database::remove_stale_auth_methods(std::span<const std::int64_t> keep_ids) {
  // SQLite accepts an empty NOT IN list and finds it true for every row, so without this return an
  // empty list would empty the whole table.
  if (keep_ids.empty()) return std::int64_t{0};
  // A placeholder that one of the two deletions overwrites. It lives outside the block so that the
  // log line is written after the mutex is released.
  core::Result<std::int64_t> deleted = core::AppError();
  {
    std::lock_guard lock(mutex_);
    lookup_cache_.invalidate();
    // The argument -1 reads the connection's limit without changing it. A list exactly as long as
    // the limit still takes the bound form.
    const int limit = sqlite3_limit(db_, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
    deleted = keep_ids.size() <= static_cast<std::size_t>(limit) ? delete_except_bound(db_, keep_ids)
                                                                 : delete_except_json(db_, keep_ids);
  }
  if (deleted && *deleted != 0) logger()->info("Removed {} stale auth methods", *deleted);
  return deleted;
}

// Does not touch the lookup cache: `find_user_by_identifier` takes the employee's id from a
// candidate and reads name and status from the table through `read_user`. An unknown id changes
// nothing and still succeeds.
core::Status Database::set_user_status(std::int64_t user_id, std::string_view status) {
  std::lock_guard lock(mutex_);
  auto stmt = Statement::prepare(db_, "UPDATE users SET status = ?2 WHERE id = ?1");
  if (!stmt) return std::move(stmt).error();
  if (auto b = stmt->bind(1, user_id); !b) return b;
  if (auto b = stmt->bind(2, status); !b) return b;
  return run_without_rows(*stmt);
}

core::Result<std::int64_t> Database::user_count() {
  std::lock_guard lock(mutex_);
  auto stmt = Statement::prepare(db_, "SELECT COUNT(*) FROM users");
  if (!stmt) return std::move(stmt).error();
  auto row = stmt->step();
  if (!row) return std::move(row).error();
  if (!*row) return core::AppError::msg("Query returned no rows");
  return stmt->column_int(0);
}

// Equal identifiers have different ciphertexts, so SQL cannot compare them. The candidates for
// this type and terminal are decrypted one by one, and the first whose plain text equals
// `identifier` and whose employee still exists wins. No match gives an empty optional, not an
// error.
core::Result<std::optional<CachedUser>> Database::find_user_by_identifier(std::string_view type,
                                                                          std::string_view identifier,
                                                                          std::optional<std::string_view> terminal_id) {
  std::lock_guard lock(mutex_);
  auto candidates = lookup_cache_.get(db_, type, terminal_id);
  if (!candidates) return std::move(candidates).error();
  // Refers to the candidates the cache handed out. The writing operations invalidate that cache
  // under the same mutex, so the lock stays held for the whole loop.
  const LookupCache::Candidates& set = **candidates;

  // One decryptor serves all rows, so the key is set up once and the plain-text buffer is reused.
  IdentifierCipher::Decryptor decryptor(cipher_);
  for (const auto& candidate : set.rows) {
    // A negative `problem` means that none was recorded; otherwise it is an index into the errors
    // kept with the candidates. An error with `ends_lookup` stops the search at this row, but a
    // match in an earlier row has already returned.
    if (candidate.problem >= 0) {
      const auto& problem = set.problems[static_cast<std::size_t>(candidate.problem)];
      if (problem.ends_lookup) return problem.error;
      logger()->warn("Failed to decrypt auth method: {}", problem.error.plain());
      continue;
    }
    auto plain = decryptor.decrypt_decoded(set.identifier(candidate));
    if (!plain) {
      logger()->warn("Failed to decrypt auth method: {}", plain.error().plain());
      continue;
    }
    // `plain` views the decryptor's buffer and holds only until the next row is decrypted, so the
    // comparison happens right here.
    if (*plain != identifier) continue;
    auto user = read_user(db_, candidate.user_id);
    // Missing only if the employee went after the candidates were read; like the join, skip it.
    if (!user || user->has_value()) return user;
  }
  return std::optional<CachedUser>();
}

}  // namespace storage
