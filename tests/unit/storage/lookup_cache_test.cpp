// The lookup keeps its candidate rows between calls; every change of the employees or methods,
// through this Database or through another connection to the file, must be seen by the very next
// lookup.
#include <functional>

#include <gtest/gtest.h>

#include "core/logging.h"
#include "storage_test_support.h"

namespace storage {
namespace {

using namespace test;

// One lookup and its outcome; an empty user means that the lookup succeeds but finds nobody.
struct Expect {
  std::string type;
  std::string identifier;
  std::optional<std::string> terminal_id;
  std::optional<CachedUser> user;
};

// A change made through either connection, followed by lookups that run in the listed order.
struct ChangeCase {
  std::string name;
  std::function<void(Database&, RawDb&)> change;
  std::vector<Expect> expected;
};

// The assertion leaves just this helper, so a failed save is recorded but the calling test carries
// on.
void save(Database& db, const CachedAuthMethod& method) {
  auto saved = db.save_auth_method(method);
  ASSERT_TRUE(saved.ok()) << saved.error().report();
}

// Two employees with a method of each type, and a second connection to the same file.
class LookupCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db_->save_user(1, "Anna").ok());
    // Anna alone gets a state set; Ben keeps the one save_user gives a new employee, which kBen
    // expects to be "stopped".
    ASSERT_TRUE(db_->set_user_status(1, "running").ok());
    ASSERT_TRUE(db_->save_user(2, "Ben").ok());
    // Each value starts with id, employee id, type, identifier and terminal, and ends with the
    // active flag. The nfc methods have no terminal, while the pin and the fingerprint are bound
    // to T1 and are looked up with it.
    save(*db_, {10, 1, "nfc", "A", std::nullopt, std::nullopt, true});
    save(*db_, {11, 2, "nfc", "B", std::nullopt, std::nullopt, true});
    save(*db_, {12, 1, "pin", "1234", "T1", std::nullopt, true});
    save(*db_, {13, 2, "fingerprint", "5", "T1", std::nullopt, true});
  }

  std::optional<CachedUser> find(const std::string& type, const std::string& identifier,
                                 const std::optional<std::string>& terminal_id) {
    // The view points into terminal_id, which outlives the call.
    auto found = db_->find_user_by_identifier(
        type, identifier, terminal_id ? std::optional<std::string_view>(*terminal_id) : std::nullopt);
    EXPECT_TRUE(found.ok()) << found.error().report();
    // A failed lookup also comes back as nullopt, but the expectation above has already marked the
    // test as failed.
    return found.ok() ? *found : std::nullopt;
  }

  // The order of these members matters: path_ is built from dir_, and both connections from path_.
  // Destruction runs backwards, so raw_ is closed and db_ released before dir_ goes.
  TempDir dir_;
  std::filesystem::path path_ = dir_.path() / "data.db";
  std::shared_ptr<Database> db_ = open_db(path_);
  RawDb raw_{path_};
};

const CachedUser kAnna{1, "Anna", "running"};
const CachedUser kBen{2, "Ben", "stopped"};

TEST_F(LookupCacheTest, EveryChangeIsSeenByTheNextLookup) {
  const std::vector<ChangeCase> cases = {
      {"method added",
       [](Database& db, RawDb&) {
         save(db, {14, 2, "nfc", "C", std::nullopt, std::nullopt, true});
       },
       {{"nfc", "C", std::nullopt, kBen}, {"nfc", "A", std::nullopt, kAnna}}},
      {"identifier replaced",
       [](Database& db, RawDb&) {
         // Saving id 10 again replaces that row, so "A" must stop matching at once and "A2" must
         // match.
         save(db, {10, 1, "nfc", "A2", std::nullopt, std::nullopt, true});
       },
       {{"nfc", "A", std::nullopt, std::nullopt}, {"nfc", "A2", std::nullopt, kAnna}}},
      {"method deactivated",
       [](Database& db, RawDb&) {
         save(db, {10, 1, "nfc", "A", std::nullopt, std::nullopt, false});
       },
       {{"nfc", "A", std::nullopt, std::nullopt}, {"nfc", "B", std::nullopt, kBen}}},
      {"method given to another employee",
       [](Database& db, RawDb&) {
         save(db, {10, 2, "nfc", "A", std::nullopt, std::nullopt, true});
       },
       {{"nfc", "A", std::nullopt, kBen}}},
      {"method bound to another terminal",
       [](Database& db, RawDb&) {
         // Only T1 is looked up before the change, so the lookup for T2 asks for a pair that has
         // no earlier lookup, while T1 must lose its row.
         save(db, {12, 1, "pin", "1234", "T2", std::nullopt, true});
       },
       {{"pin", "1234", "T1", std::nullopt}, {"pin", "1234", "T2", kAnna}}},
      {"method changes type",
       [](Database& db, RawDb&) {
         // Row 13 moves from one type to another, so the old type must drop it and the new one
         // must gain it.
         save(db, {13, 2, "pin", "5", "T1", std::nullopt, true});
       },
       {{"fingerprint", "5", "T1", std::nullopt}, {"pin", "5", "T1", kBen}}},
      {"stale methods removed",
       [](Database& db, RawDb&) {
         // The list names the methods to keep: 11 and 13 stay, 10 and 12 go, which gives the count
         // of 2.
         ASSERT_EQ(*db.remove_stale_auth_methods(std::vector<std::int64_t>{11, 13}), 2);
       },
       {{"nfc", "A", std::nullopt, std::nullopt},
        {"pin", "1234", "T1", std::nullopt},
        {"nfc", "B", std::nullopt, kBen}}},
      {"employee replaced, methods cascade",
       [](Database& db, RawDb&) { ASSERT_TRUE(db.save_user(1, "Anna Berg").ok()); },
       {{"nfc", "A", std::nullopt, std::nullopt},
        {"pin", "1234", "T1", std::nullopt},
        {"nfc", "B", std::nullopt, kBen}}},
      {"employee replaced, method saved again",
       [](Database& db, RawDb&) {
         // Saving employee 1 again removes the methods and puts the state back from "running" to
         // "stopped", so method 10 has to be saved anew before the lookup can find the new name.
         ASSERT_TRUE(db.save_user(1, "Anna Berg").ok());
         save(db, {10, 1, "nfc", "A", std::nullopt, std::nullopt, true});
       },
       {{"nfc", "A", std::nullopt, CachedUser{1, "Anna Berg", "stopped"}}}},
      {"work state changed",
       [](Database& db, RawDb&) { ASSERT_TRUE(db.set_user_status(2, "paused").ok()); },
       {{"nfc", "B", std::nullopt, CachedUser{2, "Ben", "paused"}}}},
      {"other connection adds a method",
       [](Database& db, RawDb& raw) {
         // The identifier must be encrypted by this same Database, or its lookup could not decrypt
         // the row and compare it with "D".
         raw.exec("INSERT INTO auth_methods (id, user_id, type, identifier) VALUES (20, 2, 'nfc', '" +
                  *db.encrypt_identifier("D") + "')");
       },
       {{"nfc", "D", std::nullopt, kBen}}},
      {"other connection deactivates a method",
       [](Database&, RawDb& raw) { raw.exec("UPDATE auth_methods SET is_active = 0 WHERE id = 12"); },
       {{"pin", "1234", "T1", std::nullopt}}},
      {"other connection renames an employee",
       [](Database&, RawDb& raw) { raw.exec("UPDATE users SET name = 'Benno' WHERE id = 2"); },
       {{"fingerprint", "5", "T1", CachedUser{2, "Benno", "stopped"}}}},
      {"other connection leaves a method without its employee",
       [](Database&, RawDb& raw) { raw.exec("DELETE FROM users WHERE id = 1"); },  // its foreign keys are off
       {{"nfc", "A", std::nullopt, std::nullopt},
        {"pin", "1234", "T1", std::nullopt},
        {"nfc", "B", std::nullopt, kBen}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case on a fresh copy of the file, its candidates of every pair loaded before the change.
    TempDir dir;
    raw_.exec("PRAGMA wal_checkpoint(TRUNCATE)");  // the file alone then holds every commit
    std::filesystem::copy_file(path_, dir.path() / "data.db");
    // A separate Database per case starts without the candidates or changes of the case before.
    auto db = open_db(dir.path() / "data.db");
    RawDb raw(dir.path() / "data.db");
    const auto find_in = [&db](const Expect& e) {
      auto found = db->find_user_by_identifier(
          e.type, e.identifier, e.terminal_id ? std::optional<std::string_view>(*e.terminal_id) : std::nullopt);
      EXPECT_TRUE(found.ok()) << found.error().report();
      return found.ok() ? *found : std::nullopt;
    };
    // One lookup for nfc without a terminal, one for pin at T1 and one for fingerprint at T1 load
    // the candidates. The empty last field is not read by find_in.
    ASSERT_EQ(find_in({"nfc", "A", std::nullopt, {}}), kAnna);
    ASSERT_EQ(find_in({"pin", "1234", "T1", {}}), kAnna);
    ASSERT_EQ(find_in({"fingerprint", "5", "T1", {}}), kBen);
    c.change(*db, raw);
    for (const auto& e : c.expected) EXPECT_EQ(find_in(e), e.user) << e.type << "/" << e.identifier;
  }
}

TEST_F(LookupCacheTest, DamagedRowsWarnOnEveryLookupNotOnlyWhenRead) {
  // The first text is not base64 at all. The second is valid base64 but decodes to three bytes,
  // too few for encrypted data, so the two rows fail at different steps.
  raw_.exec(
      "INSERT INTO auth_methods (id, user_id, type, identifier) VALUES (30, 2, 'nfc', '!not base64'), "
      "(31, 2, 'nfc', 'AAAA')");
  // Round 0 reads the rows and round 1 can answer from the kept ones; a warning given just while
  // reading would be missing in round 1.
  for (int round = 0; round < 2; ++round) {
    core::log::Capture capture;
    EXPECT_EQ(find("nfc", "B", std::nullopt), kBen);
    // Both damaged rows come after the match: a lookup that stops early does not warn about them.
    EXPECT_TRUE(capture.messages(core::log::Level::warn, kDatabaseTarget).empty());
    // Nothing matches, so the lookup passes rows 10 and 11 and goes on to 30 and 31, whose
    // warnings come in that order.
    EXPECT_EQ(find("nfc", "unknown", std::nullopt), std::nullopt);
    EXPECT_EQ(capture.messages(core::log::Level::warn, kDatabaseTarget),
              (std::vector<std::string>{"Failed to decrypt auth method: Failed to decode base64",
                                        "Failed to decrypt auth method: Invalid encrypted data: too short"}))
        << "round " << round;
  }
}

TEST_F(LookupCacheTest, IdentifierOfTheWrongTypeEndsOnlyTheLookupsThatReachIt) {
  // SQLite keeps a blob as a blob even in a text column, so reading it as text fails on its type.
  raw_.exec("INSERT INTO auth_methods (id, user_id, type, identifier) VALUES (30, 2, 'nfc', X'0102')");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(find("nfc", "A", std::nullopt), kAnna);  // row 10 comes first
    // Without a match at rows 10 and 11 the lookup arrives at row 30, and its error ends the call
    // instead of being skipped with a warning.
    auto failed = db_->find_user_by_identifier("nfc", "unknown", std::nullopt);
    ASSERT_FALSE(failed.ok());
    // Searching backwards from position 0 can only match at the start, so this tests the prefix
    // and leaves the column number open.
    EXPECT_EQ(failed.error().message().rfind("Invalid column type Blob at index: ", 0), 0u) << failed.error().message();
    EXPECT_TRUE(failed.error().message().ends_with("name: identifier")) << failed.error().message();
  }
  // The error must not outlive its row: once the other connection deletes it, the same lookup
  // succeeds and finds nobody.
  raw_.exec("DELETE FROM auth_methods WHERE id = 30");
  EXPECT_EQ(find("nfc", "unknown", std::nullopt), std::nullopt);
}

TEST_F(LookupCacheTest, ManyTerminalsAtOnceStillGiveTheRightEmployees) {
  // Terminals T100 to T111 get the pins p0 to p11, all for Ben, so the terminal alone decides
  // whether a pin is accepted.
  for (int t = 0; t < 12; ++t)
    save(*db_, {100 + t, 2, "pin", "p" + std::to_string(t), "T" + std::to_string(100 + t), std::nullopt, true});
  // The second round returns to every terminal after the other eleven have been looked up in
  // between.
  for (int round = 0; round < 2; ++round) {
    for (int t = 0; t < 12; ++t) {
      const std::string terminal = "T" + std::to_string(100 + t);
      EXPECT_EQ(find("pin", "p" + std::to_string(t), terminal), kBen) << terminal;
      // Each terminal is also asked for its neighbour's pin. The remainder wraps the last one: for
      // t = 11, T111 is asked for p0, which belongs to T100.
      EXPECT_EQ(find("pin", "p" + std::to_string((t + 1) % 12), terminal), std::nullopt) << terminal;
    }
  }
}

}  // namespace
}  // namespace storage
