#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "core/result.h"
#include "storage/identifier_cipher.h"
#include "storage/lookup_cache.h"
#include "storage/offline_entry.h"

struct sqlite3;

namespace storage {

// An identification method as the sync hands it over; `identifier` is the plain text, the
// database stores it encrypted.
struct CachedAuthMethod {
  std::int64_t id = 0;
  std::int64_t user_id = 0;
  std::string type;  // "nfc", "pin", "fingerprint"
  std::string identifier;
  std::optional<std::string> terminal_id;
  std::optional<std::string> name;
  bool is_active = true;
};

// The employee found by an offline lookup.
struct CachedUser {
  std::int64_t user_id = 0;
  std::string name;
  std::string status;

  bool operator==(const CachedUser&) const = default;
};

// The terminal's SQLite store: offline queue, cache of employees and identification methods, sync
// meta data. One connection guarded by one mutex, held for exactly one operation. Shared by
// reference counting; the connection closes with the last holder.
class Database {
 public:
  using Clock = std::chrono::system_clock;

  // Creates the missing parent directories (0700), opens or creates the file (0600), derives the
  // identifier key from `terminal.id` and the identifier salt (`terminal.identifier_salt`, else the
  // per-device salt file beside the database, generated once), and creates the schema.
  static core::Result<std::shared_ptr<Database>> open(const std::filesystem::path& path,
                                                      const config::TerminalSettings& terminal);

  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // --- Offline queue -----------------------------------------------------------------------
  // Inserts or replaces the entry. Logs its own outcome (the queue size only when the calling
  // thread is not being stopped); the returned status lets the caller refuse a time action that
  // could neither be delivered nor queued.
  core::Status save_offline_entry(const OfflineEntry& entry);
  core::Result<std::int64_t> offline_queue_size();
  // Queued entries, oldest first by timestamp text; an unreadable timestamp becomes "now".
  core::Result<std::vector<OfflineEntry>> get_unsynced_entries();
  core::Status mark_entry_synced(std::string_view entry_id);
  core::Status record_sync_failure(std::string_view entry_id, std::string_view error_text);
  // Deletes delivered entries written more than `days` days ago; returns how many went.
  core::Result<std::int64_t> cleanup_old_entries(std::int64_t days);

  // --- Cache of employees and identification methods -----------------------------------------
  // Replacing an employee resets its status to "stopped" and deletes its methods (cascade).
  core::Status save_user(std::int64_t id, std::string_view name);
  // Encrypts the identifier, then inserts or replaces the method.
  core::Status save_auth_method(const CachedAuthMethod& method);
  // Deletes every method whose id is not listed; returns how many went. An empty list deletes
  // nothing. Lists longer than SQLite's parameter limit work too.
  core::Result<std::int64_t> remove_stale_auth_methods(std::span<const std::int64_t> keep_ids);
  core::Status set_user_status(std::int64_t user_id, std::string_view status);
  core::Result<std::int64_t> user_count();

  // --- Sync meta data -------------------------------------------------------------------------
  // None when nothing is stored or the stored text is not RFC 3339.
  core::Result<std::optional<Clock::time_point>> last_sync();
  core::Status set_last_sync(Clock::time_point when);

  // --- Identifier cipher and offline lookup ---------------------------------------------------
  core::Result<std::string> encrypt_identifier(std::string_view plain) const;
  core::Result<std::string> decrypt_identifier(std::string_view stored) const;
  // "fingerprint" matches only methods of `terminal_id`; every other type matches methods of no
  // terminal or of `terminal_id`. Rows that fail to decrypt are skipped with a WARN line. The
  // candidate rows (still encrypted) are kept in memory between lookups and read again after any
  // change of the employees or methods.
  core::Result<std::optional<CachedUser>> find_user_by_identifier(std::string_view type, std::string_view identifier,
                                                                  std::optional<std::string_view> terminal_id);

 private:
  Database(std::filesystem::path path, sqlite3* db, IdentifierCipher cipher);
  core::Status init_schema();
  core::Status forget_last_sync_for_new_key();

  std::filesystem::path path_;
  std::mutex mutex_;
  sqlite3* db_;  // guarded by mutex_ (SQLite's own connection mutex is off)
  const IdentifierCipher cipher_;
  // Guarded by mutex_. Every operation that writes `users` or `auth_methods` invalidates it.
  LookupCache lookup_cache_;
};

}  // namespace storage
