// Offline queue and sync meta data of the Database.
#include <fmt/format.h>

#include "core/logging.h"
#include "core/thread_stop.h"
#include "core/time_format.h"
#include "storage/database.h"
#include "storage/sqlite_statement.h"

namespace storage {
namespace {

std::shared_ptr<spdlog::logger> logger() {
  return core::log::module("storage::database");
}

// Entries are queued on behalf of the REST client, so their outcome is reported under its target.
std::shared_ptr<spdlog::logger> client_logger() {
  return core::log::module("api::client");
}

// Runs one statement without result rows; the caller holds the mutex.
template <typename Bind>
core::Result<std::int64_t> execute(sqlite3* db, std::string_view sql, Bind&& bind) {
  // `bind` fills the parameters and returns a status; when it fails, the statement does not run.
  // On success the caller gets the count from `run`, which `cleanup_old_entries` reports as the
  // number of deleted rows.
  auto stmt = Statement::prepare(db, sql);
  if (!stmt) return std::move(stmt).error();
  if (auto bound = bind(*stmt); !bound) return std::move(bound).error();
  return stmt->run();
}

// Meant for COUNT queries, which yield one row even on an empty table. The caller holds the mutex
// here too.
core::Result<std::int64_t> count(sqlite3* db, std::string_view sql) {
  auto stmt = Statement::prepare(db, sql);
  if (!stmt) return std::move(stmt).error();
  auto row = stmt->step();
  if (!row) return std::move(row).error();
  if (!*row) return core::AppError::msg("Query returned no rows");
  return stmt->column_int(0);
}

}  // namespace

// Saving again under the same id replaces the whole row: `sync_attempts`, `last_error` and
// `created_at` are not named in the insert and fall back to their defaults.
core::Status Database::save_offline_entry(const OfflineEntry& entry) {
  core::Result<std::int64_t> saved = core::AppError();
  {
    // This block must end before the size query below: `offline_queue_size` locks the same
    // non-recursive mutex, so calling it in here would deadlock.
    std::lock_guard lock(mutex_);
    const std::string timestamp = core::format_rfc3339(entry.timestamp);
    saved = execute(db_,
                    "INSERT OR REPLACE INTO offline_entries (id, action, employee_id, timestamp, synced) "
                    "VALUES (?1, ?2, ?3, ?4, ?5)",
                    [&](Statement& s) -> core::Status {
                      if (auto b = s.bind(1, std::string_view(entry.id)); !b) return b;
                      if (auto b = s.bind(2, std::string_view(entry.action)); !b) return b;
                      if (auto b = s.bind(3, std::string_view(entry.employee_id)); !b) return b;
                      if (auto b = s.bind(4, std::string_view(timestamp)); !b) return b;
                      return s.bind(5, std::int64_t{entry.synced ? 1 : 0});
                    });
  }
  if (!saved) {
    client_logger()->error("Failed to save offline entry: {}", saved.error().plain());
    return std::move(saved).error();
  }
  logger()->debug("Saved offline entry: {}", entry.id);
  // An entry queued by a job that the program's end cut short is kept quietly: the program's
  // shutdown line stays its last.
  if (core::this_thread_stop_token().stop_requested()) return {};
  // The entry is already stored at this point, so a failing count is ignored and does not turn the
  // result into an error.
  if (auto size = offline_queue_size(); size) client_logger()->info("Offline queue size: {}", *size);
  return {};
}

core::Result<std::int64_t> Database::offline_queue_size() {
  std::lock_guard lock(mutex_);
  return count(db_, "SELECT COUNT(*) FROM offline_entries WHERE synced = 0");
}

// One unreadable column fails the whole call instead of giving a partial list. `sync_attempts` is
// not consulted, so an entry that has failed many times is still returned.
core::Result<std::vector<OfflineEntry>> Database::get_unsynced_entries() {
  std::lock_guard lock(mutex_);
  auto stmt = Statement::prepare(db_,
                                 "SELECT id, action, employee_id, timestamp, synced FROM offline_entries "
                                 "WHERE synced = 0 ORDER BY timestamp ASC");
  if (!stmt) return std::move(stmt).error();
  std::vector<OfflineEntry> entries;
  while (true) {
    auto row = stmt->step();
    if (!row) return std::move(row).error();
    if (!*row) break;
    auto id = stmt->column_text(0);
    if (!id) return std::move(id).error();
    auto action = stmt->column_text(1);
    if (!action) return std::move(action).error();
    auto employee = stmt->column_text(2);
    if (!employee) return std::move(employee).error();
    auto timestamp = stmt->column_text(3);
    if (!timestamp) return std::move(timestamp).error();
    auto synced = stmt->column_int(4);
    if (!synced) return std::move(synced).error();
    // The texts are copied before the next `step`, which invalidates SQLite's column memory.
    entries.push_back(OfflineEntry{std::string(*id), std::string(*action), std::string(*employee),
                                   core::parse_rfc3339(*timestamp).value_or(Clock::now()), *synced != 0});
  }
  return entries;
}

// The row stays in the table with synced = 1 until `cleanup_old_entries` removes it. An unknown id
// updates nothing and still succeeds.
core::Status Database::mark_entry_synced(std::string_view entry_id) {
  {
    std::lock_guard lock(mutex_);
    auto done = execute(db_, "UPDATE offline_entries SET synced = 1 WHERE id = ?1",
                        [&](Statement& s) { return s.bind(1, entry_id); });
    if (!done) return std::move(done).error();
  }
  logger()->debug("Marked entry {} as synced", entry_id);
  return {};
}

// Leaves `synced` alone, so an undelivered entry stays in the queue for another attempt.
// `last_error` keeps just the latest text while the attempts add up: two failures take the counter
// from 0 to 2.
core::Status Database::record_sync_failure(std::string_view entry_id, std::string_view error_text) {
  std::lock_guard lock(mutex_);
  auto done =
      execute(db_, "UPDATE offline_entries SET sync_attempts = sync_attempts + 1, last_error = ?2 WHERE id = ?1",
              [&](Statement& s) -> core::Status {
                if (auto b = s.bind(1, entry_id); !b) return b;
                return s.bind(2, error_text);
              });
  if (!done) return std::move(done).error();
  return {};
}

// Age counts from `created_at`, the UTC time at which the row was written, and not from the
// entry's own timestamp. Undelivered entries stay however old they are.
core::Result<std::int64_t> Database::cleanup_old_entries(std::int64_t days) {
  core::Result<std::int64_t> deleted = core::AppError();
  {
    std::lock_guard lock(mutex_);
    // A value of 7 becomes "-7 days". The comparison is strict, so a row written exactly 7 days
    // ago stays.
    const std::string modifier = fmt::format("-{} days", days);
    deleted = execute(db_,
                      "DELETE FROM offline_entries WHERE synced = 1 "
                      "AND datetime(created_at) < datetime('now', ?1)",
                      [&](Statement& s) { return s.bind(1, std::string_view(modifier)); });
  }
  if (deleted && *deleted != 0) logger()->info("Cleaned up {} old synced entries", *deleted);
  return deleted;
}

// An empty result has two causes that the caller cannot tell apart: no row, as after
// `forget_last_sync_for_new_key`, or a text that does not parse. Only database failures come back
// as errors.
core::Result<std::optional<Database::Clock::time_point>> Database::last_sync() {
  std::lock_guard lock(mutex_);
  auto stmt = Statement::prepare(db_, "SELECT value FROM sync_meta WHERE key = 'last_sync'");
  if (!stmt) return std::move(stmt).error();
  auto row = stmt->step();
  if (!row) return std::move(row).error();
  if (!*row) return std::optional<Clock::time_point>();
  auto value = stmt->column_text(0);
  if (!value) return std::move(value).error();
  return core::parse_rfc3339(*value);
}

// The fixed key is the table's primary key, so each call overwrites the same row. The text has to
// stay in a form that `parse_rfc3339` reads, or `last_sync` returns none.
core::Status Database::set_last_sync(Clock::time_point when) {
  std::lock_guard lock(mutex_);
  const std::string text = core::format_rfc3339(when);
  auto done = execute(db_,
                      "INSERT OR REPLACE INTO sync_meta (key, value, updated_at) "
                      "VALUES ('last_sync', ?1, CURRENT_TIMESTAMP)",
                      [&](Statement& s) { return s.bind(1, std::string_view(text)); });
  if (!done) return std::move(done).error();
  return {};
}

}  // namespace storage
