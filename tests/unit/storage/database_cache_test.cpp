/*
 * Tests the local cache of users and their login methods, kept in SQLite with encrypted
 * identifiers. The fixture writes through Database and inspects or damages the same file through a
 * second, raw connection. Lookups have to decrypt the candidate rows to compare them, so much here
 * turns on which rows count as candidates and what happens to those that cannot be decrypted.
 * Users must be saved before their methods: a method without its user is refused, and saving a
 * user again deletes the methods it had.
 */
#include <sqlite3.h>

#include <numeric>

#include <gtest/gtest.h>

#include "core/logging.h"
#include "storage_test_support.h"

namespace storage {
namespace {

using namespace test;

class CacheTest : public ::testing::Test {
 protected:
  // Saving a user sets the status to "stopped", so any other status needs the second call, and in
  // this order.
  void save_user(std::int64_t id, const std::string& name, const std::string& status = "stopped") {
    ASSERT_TRUE(db_->save_user(id, name).ok());
    ASSERT_TRUE(db_->set_user_status(id, status).ok());
  }
  // Takes the identifier in plain text; Database encrypts it on the way in. The user has to exist
  // already. A failed ASSERT leaves only this helper, not the test that called it.
  void save_method(std::int64_t id, std::int64_t user, std::string type, std::string identifier,
                   std::optional<std::string> terminal_id = std::nullopt, bool active = true) {
    auto saved = db_->save_auth_method(
        {id, user, std::move(type), std::move(identifier), std::move(terminal_id), std::nullopt, active});
    ASSERT_TRUE(saved.ok()) << saved.error().report();
  }
  std::vector<std::string> method_ids() {
    std::vector<std::string> ids;
    for (auto& r : raw_.rows("SELECT id FROM auth_methods ORDER BY id")) ids.push_back(r[0]);
    return ids;
  }

  // The order of these members matters. The directory is created first and removed last, after
  // both connections are closed, and the raw connection opens the file only once Database has
  // opened it.
  TempDir dir_;
  std::filesystem::path path_ = dir_.path() / "data.db";
  std::shared_ptr<Database> db_ = open_db(path_);
  RawDb raw_{path_};
};

// An empty `expected_user` stands for a successful lookup that finds nobody, which is different
// from a lookup that fails.
struct LookupCase {
  std::string type;
  std::string identifier;
  std::optional<std::string> terminal_id;
  std::optional<std::int64_t> expected_user;
};

TEST_F(CacheTest, LookupMatrixOfTypeTerminalActivityAndCase) {
  save_user(1, "Anna", "running");
  save_user(2, "Ben", "paused");
  save_user(3, "Cara");
  save_method(10, 1, "nfc", "04A1B2C3");
  save_method(11, 2, "nfc", "04D4E5F6", "T1");
  save_method(12, 1, "pin", "pin-shared");
  save_method(13, 2, "pin", "pin-t1", "T1");
  save_method(14, 3, "pin", "pin-t2", "T2");
  save_method(15, 1, "fingerprint", "7");
  save_method(16, 2, "fingerprint", "8", "T1");
  save_method(17, 3, "nfc", "04DEAD00", std::nullopt, false);
  save_method(18, 3, "pin", "pin-inactive", "T1", false);

  const std::vector<LookupCase> cases = {
      // NFC: no terminal given, only methods of no terminal.
      {"nfc", "04A1B2C3", std::nullopt, 1},
      {"nfc", "04a1b2c3", std::nullopt, std::nullopt},   // no case folding
      {"nfc", "04A1B2C3 ", std::nullopt, std::nullopt},  // no trimming
      {"nfc", "04D4E5F6", std::nullopt, std::nullopt},   // bound to a terminal
      {"nfc", "04D4E5F6", "T1", 2},
      {"nfc", "04DEAD00", std::nullopt, std::nullopt},  // inactive
      {"nfc", "7", std::nullopt, std::nullopt},         // other type's identifier
      // PIN: this terminal or none.
      {"pin", "pin-shared", "T1", 1},
      {"pin", "pin-t1", "T1", 2},
      {"pin", "pin-t2", "T1", std::nullopt},
      {"pin", "pin-t2", "T2", 3},
      {"pin", "pin-t1", std::nullopt, std::nullopt},
      {"pin", "pin-shared", std::nullopt, 1},
      {"pin", "pin-inactive", "T1", std::nullopt},
      {"pin", "PIN-SHARED", "T1", std::nullopt},
      // Fingerprint: this terminal only, so methods of no terminal never match.
      {"fingerprint", "7", "T1", std::nullopt},
      {"fingerprint", "7", std::nullopt, std::nullopt},
      {"fingerprint", "8", "T1", 2},
      {"fingerprint", "8", "T2", std::nullopt},
      {"fingerprint", "8", std::nullopt, std::nullopt},
      {"Fingerprint", "8", "T1", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string label = c.type + "/" + c.identifier + "/" + c.terminal_id.value_or("none");
    // The view points into the case's own string, which outlives the call. An absent terminal is
    // passed on as absent, not as an empty name.
    auto found = db_->find_user_by_identifier(
        c.type, c.identifier, c.terminal_id ? std::optional<std::string_view>(*c.terminal_id) : std::nullopt);
    ASSERT_TRUE(found.ok()) << label << ": " << found.error().report();
    ASSERT_EQ(found->has_value(), c.expected_user.has_value()) << label;
    if (c.expected_user) {
      EXPECT_EQ((*found)->user_id, *c.expected_user) << label;
    }
  }
  // The matrix compares only user ids; these two also check that name and status come from the
  // matching user's row.
  EXPECT_EQ(*db_->find_user_by_identifier("nfc", "04A1B2C3", std::nullopt), (CachedUser{1, "Anna", "running"}));
  EXPECT_EQ(*db_->find_user_by_identifier("fingerprint", "8", "T1"), (CachedUser{2, "Ben", "paused"}));
}

TEST_F(CacheTest, EmptyIdentifierMatchesOnlyAnEmptyOne) {
  save_user(1, "Anna");
  save_method(10, 1, "pin", "");
  // Even an empty identifier is stored as 40 base64 characters, which hold 28 to 30 bytes, so the
  // column does not show that it is empty.
  EXPECT_EQ(raw_.scalar("SELECT length(identifier) FROM auth_methods"), "40");
  EXPECT_TRUE(db_->find_user_by_identifier("pin", "", std::nullopt)->has_value());
  EXPECT_FALSE(db_->find_user_by_identifier("pin", "0", std::nullopt)->has_value());
}

TEST_F(CacheTest, IdentifiersAreStoredEncryptedOnly) {
  save_user(1, "Anna");
  save_method(10, 1, "nfc", "04A1B2C3");
  const std::string stored = raw_.scalar("SELECT identifier FROM auth_methods");
  EXPECT_EQ(stored.find("04A1B2C3"), std::string::npos);
  EXPECT_EQ(*db_->decrypt_identifier(stored), "04A1B2C3");
  EXPECT_EQ(raw_.rows("SELECT terminal_id, name, is_active FROM auth_methods"),
            (std::vector<std::vector<std::string>>{{"NULL", "NULL", "1"}}));
}

TEST_F(CacheTest, DamagedRowsAreSkippedWithAWarningAndTheLookupGoesOn) {
  save_user(1, "Anna");
  save_user(2, "Ben");
  save_method(10, 1, "nfc", "04A1B2C3");
  // Damaged rows get lower ids and texts that sort before the good row's text, so that they are
  // read first whether SQLite walks the table or the (type, identifier) index.
  const std::string valid = raw_.scalar("SELECT identifier FROM auth_methods WHERE id = 10");
  const std::string short_one = valid.substr(0, 12);  // a prefix: 9 bytes after decoding
  std::string flipped = valid;
  // Starts beyond the 12 characters of the short text and moves past any '+', so that the
  // replacement below really changes a character. The equal beginning with a smaller character
  // after it makes the flipped text sort before the valid one.
  std::size_t at = 20;
  while (flipped[at] == '+') ++at;
  flipped[at] = '+';  // the smallest base64 character; the tag no longer verifies
  // These rows belong to user 2, so accepting one of them by mistake would return the wrong user
  // and fail the test. No terminal is given, which keeps them candidates for the lookup below.
  raw_.exec(
      "INSERT INTO auth_methods (id, user_id, type, identifier) VALUES "
      "(1, 2, 'nfc', '!not base64'), (2, 2, 'nfc', '" +
      short_one + "'), (3, 2, 'nfc', '" + flipped + "')");

  core::log::Capture capture;
  auto found = db_->find_user_by_identifier("nfc", "04A1B2C3", std::nullopt);
  ASSERT_TRUE(found.ok());
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->user_id, 1);
  auto warnings = capture.messages(core::log::Level::warn, kDatabaseTarget);
  ASSERT_EQ(warnings.size(), 3u);
  // The order of reading depends on how SQLite walks the rows, so the warnings are sorted before
  // they are compared.
  std::sort(warnings.begin(), warnings.end());
  EXPECT_EQ(warnings[0], "Failed to decrypt auth method: Decryption failed: authentication failed");
  EXPECT_EQ(warnings[1], "Failed to decrypt auth method: Failed to decode base64");
  EXPECT_EQ(warnings[2], "Failed to decrypt auth method: Invalid encrypted data: too short");
}

TEST_F(CacheTest, AfterATerminalIdChangeNothingDecryptsAndEveryRowWarns) {
  save_user(1, "Anna");
  save_method(10, 1, "nfc", "04A1B2C3");
  save_method(11, 1, "nfc", "04A1B2C4");
  // Closes the fixture's connection first, so that the file is reopened under the new terminal id
  // alone.
  db_.reset();
  auto renamed = open_db(path_, terminal("T9"));
  core::log::Capture capture;
  auto found = renamed->find_user_by_identifier("nfc", "04A1B2C3", std::nullopt);
  ASSERT_TRUE(found.ok());
  EXPECT_FALSE(found->has_value());
  const auto warnings = capture.messages(core::log::Level::warn, kDatabaseTarget);
  // One warning for each stored row: the lookup tries both and does not give up after the first.
  ASSERT_EQ(warnings.size(), 2u);
  // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
  // message is left open.
  for (const auto& w : warnings) EXPECT_EQ(w.rfind("Failed to decrypt auth method: Decryption failed: ", 0), 0u) << w;
}

TEST_F(CacheTest, ColumnOfTheWrongTypeFailsTheLookup) {
  save_user(1, "Anna");
  save_method(10, 1, "nfc", "04A1B2C3");
  // Written past Database on the raw connection. Unlike a damaged identifier, which is skipped
  // with a warning, a NULL status makes the whole lookup fail. The index in the message counts
  // result columns from zero.
  raw_.exec("UPDATE users SET status = NULL");
  auto found = db_->find_user_by_identifier("nfc", "04A1B2C3", std::nullopt);
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error().report(), "Invalid column type Null at index: 1, name: status");
}

TEST_F(CacheTest, ReplacingAUserResetsItsStatusAndCascadesToItsMethodsOnly) {
  save_user(1, "Anna", "running");
  save_user(2, "Ben", "paused");
  save_method(10, 1, "nfc", "A");
  save_method(11, 1, "pin", "B");
  save_method(20, 2, "nfc", "C");
  core::log::Capture capture;
  // Debug lines have to be switched on to be captured. The logger is shared by the whole process,
  // so the level is put back to info for the tests that follow.
  core::log::get(kDatabaseTarget)->set_level(spdlog::level::debug);
  ASSERT_TRUE(db_->save_user(1, "Anna Berg").ok());
  core::log::get(kDatabaseTarget)->set_level(spdlog::level::info);
  EXPECT_EQ(capture.messages(core::log::Level::debug, kDatabaseTarget),
            std::vector<std::string>{"Saved user: Anna Berg (1)"});
  EXPECT_EQ(raw_.rows("SELECT id, name, status FROM users ORDER BY id"),
            (std::vector<std::vector<std::string>>{{"1", "Anna Berg", "stopped"}, {"2", "Ben", "paused"}}));
  // Anna's methods 10 and 11 went with her old row and only Ben's is left. Code that refreshes a
  // user therefore has to save that user's methods again afterwards.
  EXPECT_EQ(method_ids(), std::vector<std::string>{"20"});
  EXPECT_FALSE(db_->find_user_by_identifier("nfc", "A", std::nullopt)->has_value());
  EXPECT_EQ(*db_->user_count(), 2);
}

TEST_F(CacheTest, MethodOfAnUnknownUserIsRefusedByTheForeignKey) {
  // No user 77 was saved, so SQLite itself refuses the row and nothing is stored.
  auto saved = db_->save_auth_method({10, 77, "nfc", "A", std::nullopt, std::nullopt, true});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().message(), "FOREIGN KEY constraint failed");
  EXPECT_TRUE(method_ids().empty());
}

TEST_F(CacheTest, SavingAMethodLogsAndKeepsItsLabelAndTerminal) {
  save_user(5, "Eva");
  core::log::Capture capture;
  core::log::get(kDatabaseTarget)->set_level(spdlog::level::debug);
  // The fields are id, user, type, identifier, terminal, label and active flag, in that order. The
  // raw query below leaves out the identifier, which is stored encrypted.
  ASSERT_TRUE(db_->save_auth_method({31, 5, "fingerprint", "3", "T1", "Left thumb", false}).ok());
  core::log::get(kDatabaseTarget)->set_level(spdlog::level::info);
  EXPECT_EQ(capture.messages(core::log::Level::debug, kDatabaseTarget),
            std::vector<std::string>{"Saved auth method: 31 type=fingerprint for user 5"});
  EXPECT_EQ(raw_.rows("SELECT user_id, type, terminal_id, name, is_active FROM auth_methods"),
            (std::vector<std::vector<std::string>>{{"5", "fingerprint", "T1", "Left thumb", "0"}}));
}

TEST_F(CacheTest, StaleMethodsOfEveryUserAndTypeAreRemoved) {
  save_user(1, "Anna");
  save_user(2, "Ben");
  save_method(4, 1, "nfc", "a");
  save_method(5, 1, "pin", "b");
  save_method(7, 2, "fingerprint", "c", "T1");
  save_method(9, 2, "nfc", "d");
  save_method(12, 2, "pin", "e");

  // An empty list removes nothing, although read literally it would make every method stale. A
  // caller cannot use it to empty the table.
  EXPECT_EQ(*db_->remove_stale_auth_methods({}), 0);
  EXPECT_EQ(method_ids().size(), 5u);

  core::log::Capture capture;
  // Leaves 4, 7 and 12 to be removed: ids below, between and above the kept ones, from both users
  // and of all three types.
  const std::vector<std::int64_t> keep = {5, 9};
  auto removed = db_->remove_stale_auth_methods(keep);
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(*removed, 3);
  EXPECT_EQ(method_ids(), (std::vector<std::string>{"5", "9"}));
  EXPECT_EQ(capture.messages(core::log::Level::info, kDatabaseTarget),
            std::vector<std::string>{"Removed 3 stale auth methods"});

  // A run that removes nothing must not log either, so a fresh capture is used that has not seen
  // the first removal.
  core::log::Capture quiet;
  EXPECT_EQ(*db_->remove_stale_auth_methods(keep), 0);
  EXPECT_TRUE(quiet.messages(core::log::Level::info, kDatabaseTarget).empty());
}

TEST_F(CacheTest, StaleRemovalWorksBeyondSqlitesParameterLimit) {
  save_user(1, "Anna");
  save_method(3, 1, "nfc", "gone");
  save_method(100, 1, "nfc", "kept-low");
  save_method(1'000'000, 1, "nfc", "kept-high");
  sqlite3* probe = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &probe), SQLITE_OK);
  // A new value of -1 only reads the limit and leaves it unchanged. Asking SQLite keeps the test
  // valid for builds with other limits.
  const int limit = sqlite3_limit(probe, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
  sqlite3_close(probe);

  // One id more than a single statement can bind. With a limit of 999, the list would be 100 to
  // 1098 followed by 1,000,000. As the high id stands only at the very end, a list cut off at the
  // limit would delete that method too.
  std::vector<std::int64_t> keep(static_cast<std::size_t>(limit) + 1);
  std::iota(keep.begin(), keep.end(), std::int64_t{100});
  keep.back() = 1'000'000;
  auto removed = db_->remove_stale_auth_methods(keep);
  ASSERT_TRUE(removed.ok()) << removed.error().report();
  EXPECT_EQ(*removed, 1);
  EXPECT_EQ(method_ids(), (std::vector<std::string>{"100", "1000000"}));
}

TEST_F(CacheTest, StatusOfAnUnknownUserIsNoError) {
  save_user(1, "Anna", "running");
  // The update matches no row, which counts as success; it must not create user 99 either.
  EXPECT_TRUE(db_->set_user_status(99, "paused").ok());
  EXPECT_EQ(raw_.rows("SELECT id, status FROM users"), (std::vector<std::vector<std::string>>{{"1", "running"}}));
}

}  // namespace
}  // namespace storage
