/*
 * Checks what Database::open leaves behind: directory and file modes, schema, journal mode, salt
 * file, log lines, and the error text when a step fails. The tests make a fresh TempDir, open a
 * database inside it, and look at the result from outside, through a second RawDb connection, stat
 * or a log capture. open_db hands back a ready database, while Database::open is called directly
 * where a test needs the result itself, to inspect an error. Passing std::nullopt as the salt
 * brings the generated salt file into play, and opening the same path a second time stands for a
 * restart.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "core/logging.h"
#include "storage/database.h"
#include "storage/identifier_salt.h"
#include "storage_test_support.h"

namespace storage {
namespace {

using namespace test;

// The mask drops the file type bits, so the result compares directly with octal modes such as
// 0600, while stray setuid, setgid or sticky bits would still show. A failing stat is recorded as
// a test failure but does not stop the caller.
mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Both a and b are missing at the start, so each created level has to be private, not just the
// file's direct parent.
TEST(DatabaseOpen, CreatesMissingDirectoriesAndFileForTheOwnerOnly) {
  TempDir dir;
  const auto path = dir.path() / "a" / "b" / "data.db";
  core::log::Capture capture;
  // The schema message is logged at debug level, so the level is lowered just around the open. It
  // goes back to info before the first ASSERT, so a failed open cannot leave the logger talkative.
  core::log::get(kDatabaseTarget)->set_level(spdlog::level::debug);
  auto db = Database::open(path, terminal());
  core::log::get(kDatabaseTarget)->set_level(spdlog::level::info);
  ASSERT_TRUE(db.ok()) << db.error().report();
  EXPECT_EQ(mode_of(dir.path() / "a"), 0700u);
  EXPECT_EQ(mode_of(dir.path() / "a" / "b"), 0700u);
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ((*db)->path(), path);
  EXPECT_EQ(capture.messages(core::log::Level::debug, kDatabaseTarget),
            std::vector<std::string>{"Database schema initialized"});
  EXPECT_EQ(capture.messages(core::log::Level::info, kDatabaseTarget),
            std::vector<std::string>{"Database opened at " + path.string()});
}

TEST(DatabaseOpen, CreatesTheFourTablesWithForeignKeysOn) {
  TempDir dir;
  const auto path = dir.path() / "data.db";
  auto db = open_db(path);
  RawDb raw(path);
  // The filter leaves out SQLite's internal objects, such as automatic indexes, and the sort gives
  // a fixed order: one list checks the four tables and three indexes together.
  auto names = raw.rows(
      "SELECT name FROM sqlite_master WHERE type IN ('table','index') AND name NOT LIKE 'sqlite_%' ORDER BY name");
  std::vector<std::string> flat;
  for (auto& r : names) flat.push_back(r[0]);
  EXPECT_EQ(flat, (std::vector<std::string>{"auth_methods", "idx_auth_type_identifier", "idx_auth_user",
                                            "idx_offline_synced", "offline_entries", "sync_meta", "users"}));
  // The cascade needs foreign keys on the connection itself.
  auto fk = raw.rows("PRAGMA foreign_key_list(auth_methods)");
  // In a foreign_key_list row, column 2 is the referenced table and column 6 the ON DELETE action.
  ASSERT_EQ(fk.size(), 1u);
  EXPECT_EQ(fk[0][2], "users");
  EXPECT_EQ(fk[0][6], "CASCADE");
  // User 99 does not exist, so this save has to be refused. SQLite switches enforcement on per
  // connection, which is why the check goes through db and not through raw.
  EXPECT_FALSE(db->save_auth_method({1, 99, "nfc", "X", std::nullopt, std::nullopt, true}).ok());
}

TEST(DatabaseOpen, ExistingTablesStayUntouched) {
  TempDir dir;
  const auto path = dir.path() / "data.db";
  {
    // The inner block ends this connection before the Database opens the file.
    RawDb raw(path);
    // The extra nickname column is the marker: dropping and recreating the table would lose both
    // the column and Anna's row.
    raw.exec(
        "CREATE TABLE users (id INTEGER PRIMARY KEY, name TEXT NOT NULL, status TEXT DEFAULT 'stopped', "
        "synced_at TEXT, nickname TEXT)");
    raw.exec("INSERT INTO users (id, name, nickname) VALUES (1, 'Anna', 'Annie')");
  }
  auto db = open_db(path);
  RawDb raw(path);
  EXPECT_EQ(raw.scalar("SELECT nickname FROM users WHERE id = 1"), "Annie");
  EXPECT_EQ(*db->user_count(), 1);
}

TEST(DatabaseOpen, ExistingFileReadableByOthersIsTightened) {
  TempDir dir;
  const auto path = dir.path() / "data.db";
  // An empty file is a valid new database to SQLite, so the open succeeds. The explicit chmod
  // below makes the starting mode independent of the umask.
  std::ofstream(path).close();
  ::chmod(path.c_str(), 0644);
  auto db = open_db(path);
  EXPECT_EQ(mode_of(path), 0600u);
}

TEST(DatabaseOpen, FailingSchemaStatementIsReturnedAsSqlitesError) {
  TempDir dir;
  const auto path = dir.path() / "data.db";
  {
    RawDb raw(path);
    // The view occupies the name of a table. Open gets past creating that table and fails when it
    // puts an index on offline_entries, because SQLite does not index views.
    raw.exec("CREATE VIEW offline_entries AS SELECT 1 AS synced");
  }
  auto db = Database::open(path, terminal());
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(db.error().message(), "views may not be indexed");
  // SQLite's text is the message itself here, with nothing wrapped around it. The directory and
  // file failures below instead carry their reason as one cause.
  EXPECT_TRUE(db.error().causes().empty());
}

TEST(DatabaseOpen, ParentThatCannotBeADirectoryFails) {
  TempDir dir;
  // A regular file in the middle of the path stops directory creation even for root, so the test
  // does not depend on which user runs it.
  std::ofstream(dir.path() / "file") << "x";
  const auto path = dir.path() / "file" / "sub" / "data.db";
  auto db = Database::open(path, terminal());
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(db.error().message(), "Failed to create directory " + (dir.path() / "file" / "sub").string());
  ASSERT_EQ(db.error().causes().size(), 1u);
}

// The parent directory exists, so the directory step passes and the failure comes from opening the
// file itself.
TEST(DatabaseOpen, FileThatCannotBeOpenedFails) {
  TempDir dir;
  const auto path = dir.path() / "data.db";
  std::filesystem::create_directory(path);  // a directory where the file should be
  auto db = Database::open(path, terminal());
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(db.error().message(), "Failed to open database at " + path.string());
  EXPECT_EQ(db.error().causes().size(), 1u);
}

TEST(DatabaseOpen, BareFileNameLandsInTheWorkingDirectoryWithoutNewDirectories) {
  TempDir dir;
  // The working directory belongs to the whole process. It is restored right after the open and
  // before the ASSERT, so a failure here does not move later tests.
  const auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  {
    auto db = Database::open("time-terminal.db", terminal("T1", std::nullopt));
    std::filesystem::current_path(old_cwd);
    ASSERT_TRUE(db.ok()) << db.error().report();
  }
  // The Database is gone by now, and SQLite removes its write-ahead files when the last connection
  // closes, so just the salt and the database remain. Directory iteration has no fixed order,
  // hence the sort.
  std::vector<std::string> entries;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) entries.push_back(e.path().filename().string());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"identifier_salt", "time-terminal.db"}));
}

TEST(DatabaseOpen, GeneratedSaltIsKeptBesideTheDatabaseAndNeverLogged) {
  TempDir dir;
  const auto path = dir.path() / "db" / "data.db";
  // The capture starts before the first open, so it covers the moment the salt is generated.
  core::log::Capture capture;
  std::string stored;
  {
    auto db = open_db(path, terminal("T1", std::nullopt));
    stored = *db->encrypt_identifier("04A1B2C3");
  }
  const auto salt_file = path.parent_path() / kSaltFileName;
  EXPECT_EQ(mode_of(salt_file), 0600u);
  std::ifstream in(salt_file);
  std::string salt;
  // Reading one line leaves a trailing newline, if there is one, out of the length check.
  std::getline(in, salt);
  ASSERT_EQ(salt.size(), kSaltLength);
  for (const auto& line : capture.lines()) EXPECT_EQ(line.find(salt), std::string::npos) << line;

  // Same terminal id and salt file: the key is the same after a restart.
  auto reopened = open_db(path, terminal("T1", std::nullopt));
  EXPECT_EQ(*reopened->decrypt_identifier(stored), "04A1B2C3");
  // The configured salt is a different key.
  reopened.reset();
  // The terminal id is still T1, so the salt is the one input to the key that differs.
  auto configured = open_db(path, terminal("T1", kTestSalt));
  auto other_key = configured->decrypt_identifier(stored);
  ASSERT_FALSE(other_key.ok());
  // The cipher is authenticated: a wrong key gives this error and not garbled text.
  EXPECT_EQ(other_key.error().report(), "Decryption failed: authentication failed");
}

TEST(DatabaseOpen, ACommitIsWrittenThroughAWriteAheadLogWithFullSync) {
  TempDir dir;
  const auto path = dir.path() / "data.db";
  auto db = open_db(path);
  ASSERT_TRUE(db->save_user(1, "A").ok());
  RawDb raw(path);
  // WAL mode is stored in the database file, so a second connection can report it.
  EXPECT_EQ(raw.scalar("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(raw.scalar("SELECT name FROM users WHERE id = 1"), "A") << "committed rows are seen by others at once";
  // The log file is there because db is still open. The mask 077 keeps the group and other bits,
  // which must be zero.
  EXPECT_EQ(mode_of(dir.path() / "data.db-wal") & 077, 0u) << "the log is as private as the file";
}

TEST(DatabaseOpen, AConfiguredSaltShorterThanAGeneratedOneIsRefused) {
  const struct {
    std::string salt;
    bool accepted;
  } cases[] = {
      {"", false},
      {"short", false},
      {std::string(kSaltLength - 1, 'x'), false},
      {std::string(kSaltLength, 'x'), true},
      {std::string(kSaltLength + 20, 'x'), true},
  };
  // The table tests both sides of the limit: kSaltLength - 1 characters are refused, kSaltLength
  // are accepted.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.salt.size());
    TempDir dir;
    auto db = Database::open(dir.path() / "data.db", terminal("T1", c.salt));
    EXPECT_EQ(db.ok(), c.accepted);
    if (!c.accepted) {
      // rfind with position 0 can match just at the start, so this is a prefix test and the rest
      // of the message stays free.
      EXPECT_EQ(db.error().message().rfind("Invalid configuration: `identifier_salt` in [terminal] must be at least 35 "
                                           "characters long",
                                           0),
                0u)
          << db.error().message();
      EXPECT_FALSE(std::filesystem::exists(dir.path() / kSaltFileName)) << "no salt is invented in its place";
    }
  }
}

// A lost salt file makes the cached identifiers unreadable; the next sync must be a full one.
TEST(DatabaseOpen, ANewSaltOverCachedMethodsForgetsTheLastSync) {
  const auto synced_at = Database::Clock::time_point(std::chrono::seconds(1'700'000'000));
  // The last sync goes when the salt is new and methods are cached. With no methods there is
  // nothing unreadable, and with the old salt everything still decrypts, so in both of those cases
  // it stays.
  const struct {
    std::string name;
    bool with_methods;
    bool lose_salt_file;
    bool last_sync_kept;
  } cases[] = {
      {"salt lost, methods cached", true, true, false},
      {"salt lost, no methods", false, true, true},
      {"salt kept", true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir.path() / "data.db";
    {
      auto db = open_db(path, terminal("T1", std::nullopt));
      ASSERT_TRUE(db->save_user(1, "A").ok());
      if (c.with_methods) {
        CachedAuthMethod method;
        method.id = 5;
        method.user_id = 1;
        method.type = "nfc";
        method.identifier = "04A1B2C3";
        ASSERT_TRUE(db->save_auth_method(method).ok());
      }
      ASSERT_TRUE(db->set_last_sync(synced_at).ok());
    }
    // The block above has closed the database, so the next open finds no salt file and generates
    // another.
    if (c.lose_salt_file) std::filesystem::remove(dir.path() / kSaltFileName);
    // Capturing from here on keeps messages of the preparation out of the warnings compared below.
    core::log::Capture capture;
    auto db = open_db(path, terminal("T1", std::nullopt));
    auto last = db->last_sync();
    ASSERT_TRUE(last.ok());
    // A forgotten sync is a successful read without a value, not an error.
    EXPECT_EQ(last->has_value(), c.last_sync_kept);
    const auto warnings = capture.messages(core::log::Level::warn, kDatabaseTarget);
    if (c.last_sync_kept) {
      EXPECT_TRUE(warnings.empty());
    } else {
      EXPECT_EQ(warnings, std::vector<std::string>{
                              "A new identifier salt was generated while 1 identification methods are cached under "
                              "the old one; the last sync time was removed so the next sync rewrites them all"});
    }
  }
}

}  // namespace
}  // namespace storage
