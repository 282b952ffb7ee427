/*
 * Opens the SQLite store and hands it out only once it is ready for use. `open` creates the
 * private directories and the file, configures the connection, obtains the salt, builds the cipher
 * from the derived key and creates the schema. A newly generated salt also drops the stored
 * last-sync time, which needs the tables and so comes last. Until the `Database` object exists,
 * the raw connection is closed by hand on failure. The identifier calls pass straight to the
 * cipher and take no lock.
 */
#include "storage/database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/logging.h"
#include "core/utf8.h"
#include "storage/identifier_salt.h"
#include "storage/sqlite_statement.h"

namespace storage {
namespace {

constexpr int kBusyTimeoutMs = 5000;

// Runs in full at every open, so each statement must tolerate that its object already exists. IF
// NOT EXISTS leaves an existing table as it is: a column added here does not reach databases
// already on disk. `save_user` names no status in its insert, so the 'stopped' default is what it
// stores.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS offline_entries ("
    " id TEXT PRIMARY KEY,"
    " action TEXT NOT NULL,"
    " employee_id TEXT NOT NULL,"
    " timestamp TEXT NOT NULL,"
    " synced INTEGER DEFAULT 0,"
    " created_at TEXT DEFAULT CURRENT_TIMESTAMP,"
    " sync_attempts INTEGER DEFAULT 0,"
    " last_error TEXT)",
    "CREATE INDEX IF NOT EXISTS idx_offline_synced ON offline_entries(synced)",
    "CREATE TABLE IF NOT EXISTS users ("
    " id INTEGER PRIMARY KEY,"
    " name TEXT NOT NULL,"
    " status TEXT DEFAULT 'stopped',"
    " synced_at TEXT DEFAULT CURRENT_TIMESTAMP)",
    "CREATE TABLE IF NOT EXISTS auth_methods ("
    " id INTEGER PRIMARY KEY,"
    " user_id INTEGER NOT NULL,"
    " type TEXT NOT NULL,"
    " identifier TEXT NOT NULL,"
    " terminal_id TEXT,"
    " name TEXT,"
    " is_active INTEGER DEFAULT 1,"
    " synced_at TEXT DEFAULT CURRENT_TIMESTAMP,"
    " FOREIGN KEY (user_id) REFERENCES users(id) ON DELETE CASCADE)",
    "CREATE INDEX IF NOT EXISTS idx_auth_type_identifier ON auth_methods(type, identifier, is_active)",
    "CREATE INDEX IF NOT EXISTS idx_auth_user ON auth_methods(user_id, is_active)",
    "CREATE TABLE IF NOT EXISTS sync_meta ("
    " key TEXT PRIMARY KEY,"
    " value TEXT NOT NULL,"
    " updated_at TEXT DEFAULT CURRENT_TIMESTAMP)",
};

std::shared_ptr<spdlog::logger> logger() {
  return core::log::module("storage::database");
}

// For messages only: a path may hold bytes that are not UTF-8, so the system calls use the native
// path.
std::string shown(const std::filesystem::path& p) {
  return core::to_utf8_lossy(p.native());
}

// Creates `dir` and its missing ancestors, each readable by the owner only; existing ones stay as
// they are.
core::Status make_private_directories(const std::filesystem::path& dir) {
  // Grows by one component per round: "a/b" makes "a", then "a/b". An absolute path starts with
  // the root itself, which is skipped.
  std::filesystem::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (partial == partial.root_path()) continue;
    if (::mkdir(partial.c_str(), 0700) == 0) continue;
    // Saved at once, because the `stat` below may overwrite errno.
    const int err = errno;
    struct stat st {};
    // `stat` follows symbolic links, so a link to a directory counts as one. An existing name that
    // does not lead to a directory is reported as ENOTDIR.
    if (err == EEXIST && ::stat(partial.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return core::AppError::from_errno(fmt::format("Failed to create directory {}", shown(dir)),
                                      err == EEXIST ? ENOTDIR : err);
  }
  return {};
}

// SQLite would create the file with 0644 under the usual mask; create it 0600 first and tighten
// an existing file of ours that others could read. SQLite gives its journal the file's mode.
core::Status prepare_file_mode(const std::filesystem::path& path) {
  const std::string& text = path.native();
  // URI names, in-memory databases and the empty name (a temporary database) are not plain file
  // paths, so no file is prepared for them.
  if (text.rfind("file:", 0) == 0 || text == ":memory:" || text.empty()) return {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    return core::AppError::from_errno(fmt::format("Failed to open database at {}", shown(path)), errno);
  }
  struct stat st {};
  // The mode given to `open` applies only to a file it creates, so an existing one is handled
  // here. Example: 0644 has bits in 077 and becomes 0644 & 0700 = 0600.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) {
    (void)::fchmod(fd, st.st_mode & 0700);
  }
  ::close(fd);
  return {};
}

}  // namespace

Database::Database(std::filesystem::path path, sqlite3* db, IdentifierCipher cipher)
    : path_(std::move(path)), db_(db), cipher_(std::move(cipher)) {}

Database::~Database() {
  // Accepts null; with statements still open, SQLite defers the real close until they are
  // finalized.
  sqlite3_close_v2(db_);
}

core::Result<std::shared_ptr<Database>> Database::open(const std::filesystem::path& path,
                                                       const config::TerminalSettings& terminal) {
  const std::filesystem::path parent = path.parent_path();
  if (!parent.empty()) {
    if (auto made = make_private_directories(parent); !made) return std::move(made).error();
  }
  // Has to precede SQLite's own open: it settles the mode at creation, and closing a second
  // descriptor later would drop this process's POSIX locks on the file.
  if (auto mode = prepare_file_mode(path); !mode) return std::move(mode).error();

  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  // Each later step runs only while `rc` is still SQLITE_OK, so the first failure is the one
  // reported.
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_extended_result_codes(db, 1);
  if (rc == SQLITE_OK) rc = sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // Debian's library leaves foreign keys off; the cache relies on ON DELETE CASCADE.
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
  // A write-ahead log with full synchronous commits: every commit is still on disk when it
  // returns, with one sync of the log instead of the rollback journal's four.
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, which carries the message and must be closed;
    // it is null only when SQLite could not allocate it. The text is copied first because closing
    // frees it.
    std::string why = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return core::AppError::wrap(fmt::format("Failed to open database at {}", shown(path)), std::move(why));
  }

  bool new_salt = false;
  auto salt = resolve_identifier_salt(terminal.identifier_salt, parent, &new_salt);
  if (!salt) {
    sqlite3_close_v2(db);
    return std::move(salt).error();
  }
  IdentifierKey key = derive_identifier_key(terminal.id, *salt);
  std::fill(salt->begin(), salt->end(), '\0');
  IdentifierCipher cipher(key);
  std::fill(key.begin(), key.end(), 0);

  // The constructor is private, so `std::make_shared` cannot reach it. From here the object owns
  // `db`, and the early returns below close it through the destructor.
  std::shared_ptr<Database> database(new Database(path, db, std::move(cipher)));
  if (auto schema = database->init_schema(); !schema) return std::move(schema).error();
  if (new_salt) {
    if (auto forgotten = database->forget_last_sync_for_new_key(); !forgotten) return std::move(forgotten).error();
  }
  logger()->info("Database opened at {}", shown(path));
  return database;
}

// Stops at the first failing statement; those before it stay applied, as no transaction spans the
// list.
core::Status Database::init_schema() {
  {
    std::lock_guard lock(mutex_);
    for (const char* sql : kSchema) {
      auto stmt = Statement::prepare(db_, sql);
      if (!stmt) return std::move(stmt).error();
      if (auto done = stmt->run(); !done) return std::move(done).error();
    }
  }
  logger()->debug("Database schema initialized");
  return {};
}

core::Status Database::forget_last_sync_for_new_key() {
  std::lock_guard lock(mutex_);
  auto count = Statement::prepare(db_, "SELECT COUNT(*) FROM auth_methods");
  if (!count) return std::move(count).error();
  auto row = count->step();
  if (!row) return std::move(row).error();
  if (!*row) return core::AppError::msg("Query returned no rows");
  auto methods = count->column_int(0);
  if (!methods) return std::move(methods).error();
  // With no cached methods there is nothing to rewrite, so the last-sync time may stay.
  if (*methods == 0) return {};
  // The cached identifiers were encrypted under the lost salt's key and can no longer be matched;
  // without a last-sync time the next sync fetches and rewrites every method under the new key.
  auto forget = Statement::prepare(db_, "DELETE FROM sync_meta WHERE key = 'last_sync'");
  if (!forget) return std::move(forget).error();
  if (auto done = forget->run(); !done) return std::move(done).error();
  logger()->warn(
      "A new identifier salt was generated while {} identification methods are cached under the old one; "
      "the last sync time was removed so the next sync rewrites them all",
      *methods);
  return {};
}

core::Result<std::string> Database::encrypt_identifier(std::string_view plain) const {
  return cipher_.encrypt(plain);
}

core::Result<std::string> Database::decrypt_identifier(std::string_view stored) const {
  return cipher_.decrypt(stored);
}

}  // namespace storage
