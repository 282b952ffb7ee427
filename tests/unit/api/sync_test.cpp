// The cache refresh, checked in the database.
#include <gtest/gtest.h>

#include "api_test_support.h"
#include "core/logging.h"
#include "core/time_format.h"

namespace api_test {
namespace {

// Feeds prepared server answers to sync_users() and reads the outcome back from the database with
// SQL. The stored last_sync steers the behaviour: without it a sync is full and may prune methods
// the server did not list, with it the request carries the time and unlisted employees keep their
// methods. An answer that cannot be used changes nothing, while a database error midway leaves the
// earlier writes in place. In both cases last_sync stays as it was, so the order of syncs within a
// test matters.
constexpr const char* kTarget = "velko_time_terminal_client::api::client";

// Takes the employee objects already joined by commas, without brackets; an empty string gives an
// empty list. The default time, 12:00 at +01:00, is the 11:00 UTC that several tests expect in
// last_sync.
std::string sync_body(const std::string& users, const std::string& synced_at = "2024-03-01T12:00:00+01:00") {
  return R"({"success":true,"data":{"users":[)" + users + R"(],"synced_at":")" + synced_at + R"("}})";
}

// The PIN entry has no name field at all, whereas Ben's fingerprint below has an explicit null;
// both must end as NULL in the cache.
const std::string kAnna =
    R"({"id":1,"name":"Anna","status":"running","auth_methods":[)"
    R"({"id":11,"type":"nfc","identifier":"04A1B2C3","name":"Karte"},)"
    R"({"id":12,"type":"pin","identifier":"03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f4"}]})";
// Has no status field: a new employee sent without one is stored as "stopped".
const std::string kBen =
    R"({"id":2,"name":"Ben","auth_methods":[{"id":21,"type":"fingerprint","identifier":"5","name":null}]})";

class SyncTest : public ApiTest {
 protected:
  // Leaves out the identifier, which is stored encrypted and so can't be compared with plain text.
  // Columns come back joined by "|", with SQL NULL shown as the word NULL.
  std::vector<std::string> methods() const {
    return reader_.rows("SELECT id, user_id, type, terminal_id, name, is_active FROM auth_methods ORDER BY id");
  }
  std::vector<std::string> users() const { return reader_.rows("SELECT id, name, status FROM users ORDER BY id"); }
  // Gives "<no row>" as long as no sync time has been stored, which the failure tests use as proof
  // that none was written.
  std::string last_sync() const { return reader_.value("SELECT value FROM sync_meta WHERE key = 'last_sync'"); }
};

TEST_P(SyncTest, FirstSyncWritesEveryRowEncryptedAndStoresTheServerTimeInUtc) {
  core::log::Capture capture;
  server_.enqueue(200, sync_body(kAnna + "," + kBen));
  auto result = client_->sync_users();
  ASSERT_TRUE(result.ok()) << result.error().report();

  // No sync time is stored yet, so "since" is sent but empty, which makes this a full sync.
  EXPECT_EQ(server_.requests()[0].target, "/api/time-terminal/sync?terminal_id=T-01&since=");
  EXPECT_EQ(users(), (std::vector<std::string>{"1|Anna|running", "2|Ben|stopped"}));
  EXPECT_EQ(methods(), (std::vector<std::string>{"11|1|nfc|NULL|Karte|1", "12|1|pin|NULL|NULL|1",
                                                 "21|2|fingerprint|NULL|NULL|1"}));
  // Identifiers are stored only in the cipher's form and decrypt to what the server sent.
  const std::string stored = reader_.value("SELECT identifier FROM auth_methods WHERE id = 11");
  EXPECT_EQ(stored.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  // 48 Base64 characters hold far more than the 8 characters of the card number, so the column
  // can't be a plain Base64 copy of it.
  EXPECT_EQ(stored.size(), 48u);
  EXPECT_EQ(db_->decrypt_identifier(stored).value(), "04A1B2C3");
  EXPECT_EQ(reader_.value("SELECT COUNT(*) FROM auth_methods WHERE identifier IN ('04A1B2C3', '5')"), "0");
  // The lookup takes the plain card number although the column holds only the encrypted form.
  auto found = db_->find_user_by_identifier("nfc", "04A1B2C3", std::nullopt);
  ASSERT_TRUE(found.ok() && found->has_value());
  EXPECT_EQ((*found)->user_id, 1);

  EXPECT_EQ(last_sync(), "2024-03-01T11:00:00+00:00");
  EXPECT_EQ(capture.messages(core::log::Level::info, kTarget),
            (std::vector<std::string>{"Starting sync (last sync: None)", "Sync complete: 2 users, 3 auth methods"}));

  // The next sync is incremental and sends the stored time.
  server_.enqueue(200, sync_body(""));
  ASSERT_TRUE(client_->sync_users().ok());
  // The colons and the plus sign are percent-encoded; a bare "+" in a query is commonly read as a
  // space, which would spoil the offset.
  EXPECT_EQ(server_.requests()[1].target,
            "/api/time-terminal/sync?terminal_id=T-01&since=2024-03-01T11%3A00%3A00%2B00%3A00");
  EXPECT_TRUE(capture.contains("Starting sync (last sync: Some(\"2024-03-01T11:00:00+00:00\"))"));
}

// The same unlisted employee goes through both kinds of sync. The first is full and removes method
// 90; it also stores its time, so the second is incremental and must keep 91 as well as Ben's 21.
TEST_P(SyncTest, OnlyAFullSyncPrunesMethodsItDidNotList) {
  // Cached before the first sync: an employee the server no longer lists.
  ASSERT_TRUE(db_->save_user(9, "Gone").ok());
  ASSERT_TRUE(db_->save_auth_method({90, 9, "nfc", "DEAD", std::nullopt, std::nullopt, true}).ok());

  server_.enqueue(200, sync_body(kBen));
  ASSERT_TRUE(client_->sync_users().ok());
  EXPECT_EQ(methods(), (std::vector<std::string>{"21|2|fingerprint|NULL|NULL|1"}));
  EXPECT_EQ(users().size(), 2u);  // employees are never deleted

  // Incremental: what it does not list stays.
  ASSERT_TRUE(db_->save_auth_method({91, 9, "nfc", "BEEF", std::nullopt, std::nullopt, true}).ok());
  server_.enqueue(200, sync_body(kAnna));
  ASSERT_TRUE(client_->sync_users().ok());
  EXPECT_EQ(reader_.rows("SELECT id FROM auth_methods ORDER BY id"),
            (std::vector<std::string>{"11", "12", "21", "91"}));
}

// The answer is a valid full sync, but its one employee has no methods. Pruning by an empty list
// would wipe the cached methods of everybody else, so 90 must survive, and the sync still counts
// as done and stores its time.
TEST_P(SyncTest, FullSyncWithoutAnyMethodPrunesNothing) {
  ASSERT_TRUE(db_->save_user(9, "Kept").ok());
  ASSERT_TRUE(db_->save_auth_method({90, 9, "nfc", "DEAD", std::nullopt, std::nullopt, true}).ok());
  server_.enqueue(200, sync_body(R"({"id":2,"name":"Ben","auth_methods":[]})"));
  ASSERT_TRUE(client_->sync_users().ok());
  EXPECT_EQ(reader_.rows("SELECT id FROM auth_methods"), (std::vector<std::string>{"90"}));
  EXPECT_NE(last_sync(), "<no row>");
}

// For an employee in the answer the list of methods is complete, even in an incremental sync.
// Anna's unlisted 10 goes, and 20 changes its owner.
TEST_P(SyncTest, ListedEmployeeEndsWithExactlyTheListedMethods) {
  // With a sync time stored, the pruning of a full sync can't be what removes method 10.
  ASSERT_TRUE(db_->set_last_sync(std::chrono::system_clock::now()).ok());  // incremental from here
  ASSERT_TRUE(db_->save_user(1, "Anna").ok());
  ASSERT_TRUE(db_->save_auth_method({10, 1, "nfc", "OLD", std::nullopt, std::nullopt, true}).ok());
  ASSERT_TRUE(db_->save_user(2, "Ben").ok());
  ASSERT_TRUE(db_->save_auth_method({20, 2, "nfc", "B", std::nullopt, std::nullopt, true}).ok());

  // Method 20 moves from Ben to Anna; Ben is listed without methods.
  server_.enqueue(200, sync_body(R"({"id":1,"name":"Anna","auth_methods":[{"id":20,"type":"nfc","identifier":"B"}]},)"
                                 R"({"id":2,"name":"Ben","auth_methods":[]})"));
  // Ben comes after Anna with an empty list: clearing his methods must not take 20, which already
  // belongs to her.
  ASSERT_TRUE(client_->sync_users().ok());
  EXPECT_EQ(methods(), (std::vector<std::string>{"20|1|nfc|NULL|NULL|1"}));
}

TEST_P(SyncTest, SyncedAtIsNormalisedOrReplacedByNow) {
  // The offset is subtracted to reach UTC: 10:30:00.5 at -00:30 becomes 11:00:00.500. A space or a
  // small "t" may separate date and time, and a fraction is stored with three digits.
  const std::vector<std::pair<std::string, std::string>> table = {
      {"2024-03-01T12:00:00+01:00", "2024-03-01T11:00:00+00:00"},
      {"2024-03-01 11:00:00Z", "2024-03-01T11:00:00+00:00"},
      {"2024-03-01t10:30:00.5-00:30", "2024-03-01T11:00:00.500+00:00"},
  };
  for (const auto& [sent, stored] : table) {
    SCOPED_TRACE(sent);
    server_.enqueue(200, sync_body("", sent));
    ASSERT_TRUE(client_->sync_users().ok());
    EXPECT_EQ(last_sync(), stored);
  }
  // One has no offset and the other is no time at all. Neither fails the sync; the present time is
  // stored instead.
  for (const char* unreadable : {"2024-03-01T11:00:00", "yesterday"}) {
    SCOPED_TRACE(unreadable);
    // The second of slack allows for a stored time that is coarser than the clock's.
    const auto before = std::chrono::system_clock::now() - std::chrono::seconds(1);
    server_.enqueue(200, sync_body("", unreadable));
    ASSERT_TRUE(client_->sync_users().ok());
    const auto stored = core::parse_rfc3339(last_sync());
    ASSERT_TRUE(stored.has_value()) << last_sync();
    EXPECT_GE(*stored, before);
    EXPECT_LE(*stored, std::chrono::system_clock::now());
  }
}

// Bad statuses and unreadable bodies are both found before the first write. Ben's valid data in
// some of the bodies must therefore not appear either.
TEST_P(SyncTest, FailedSyncWritesNothing) {
  ASSERT_TRUE(db_->save_user(1, "Anna").ok());
  ASSERT_TRUE(db_->set_user_status(1, "paused").ok());
  ASSERT_TRUE(db_->save_auth_method({10, 1, "nfc", "A", std::nullopt, std::nullopt, true}).ok());
  // A missing status is accepted elsewhere in these tests, but an explicit null is not, and 2.0
  // does not pass as an integer id.
  const struct {
    int status;
    std::string body;
    std::string error;
  } table[] = {
      {500, "down", "Sync failed with status 500 Internal Server Error: down"},
      {404, "", "Sync failed with status 404 Not Found: "},
      {200, sync_body(kBen).substr(0, 40), "Failed to parse sync response"},  // truncated
      {200, sync_body(R"({"id":2,"name":"Ben","status":null,"auth_methods":[]})"),
       "Failed to parse sync response"},                                                                  // null
      {200, sync_body(R"({"id":2.0,"name":"Ben","auth_methods":[]})"), "Failed to parse sync response"},  // float id
      {200, R"({"data":{"users":[]}})", "Failed to parse sync response"},  // no synced_at
      {200, sync_body("") + " x", "Failed to parse sync response"},        // trailing
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.body);
    server_.enqueue(row.status, row.body);
    auto result = client_->sync_users();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), row.error);
    // The rows share one database, so a write slipping through in any of them would show here.
    EXPECT_EQ(users(), (std::vector<std::string>{"1|Anna|paused"}));
    EXPECT_EQ(reader_.rows("SELECT id FROM auth_methods"), (std::vector<std::string>{"10"}));
    EXPECT_EQ(last_sync(), "<no row>");
  }
}

// Employees are written one after another without a common rollback. Anna and Ben stay complete,
// Cara keeps 31 from before the refusal, and 33, which follows the refused 32, is not written.
TEST_P(SyncTest, DatabaseFailureMidwayKeepsWhatWasWrittenAndTheOldSyncTime) {
  ASSERT_TRUE(db_->save_user(3, "Cara").ok());
  ASSERT_TRUE(db_->save_auth_method({30, 3, "nfc", "C", std::nullopt, std::nullopt, true}).ok());
  // The third employee's second method cannot be written.
  reader_.exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON auth_methods WHEN NEW.id = 32 "
      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  server_.enqueue(200,
                  sync_body(kAnna + "," + kBen +
                            R"(,{"id":3,"name":"Cara","auth_methods":[{"id":31,"type":"nfc","identifier":"X"},)"
                            R"({"id":32,"type":"nfc","identifier":"Y"},{"id":33,"type":"nfc","identifier":"Z"}]})"));
  auto result = client_->sync_users();
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().message().find("refused by test"), std::string::npos) << result.error().report();
  EXPECT_EQ(reader_.rows("SELECT id FROM auth_methods ORDER BY id"),
            (std::vector<std::string>{"11", "12", "21", "31"}));  // Cara's old 30 went with the cascade
  // Without a new sync time the next sync asks for the same span again and can make up for what is
  // missing.
  EXPECT_EQ(last_sync(), "<no row>");
}

// Nothing to write is still a success: the time is stored, and the second request carries it.
TEST_P(SyncTest, EmptyFullSyncStoresTheTimeSoTheNextOneIsIncremental) {
  core::log::Capture capture;
  server_.enqueue(200, sync_body(""));
  ASSERT_TRUE(client_->sync_users().ok());
  EXPECT_TRUE(capture.contains("Sync complete: 0 users, 0 auth methods"));
  server_.enqueue(200, sync_body(""));
  ASSERT_TRUE(client_->sync_users().ok());
  EXPECT_TRUE(server_.requests()[1].target.ends_with("since=2024-03-01T11%3A00%3A00%2B00%3A00"));
}

INSTANTIATE_TEST_SUITE_P(Schemes, SyncTest, testing::Values(Scheme::http, Scheme::https), scheme_name);

}  // namespace
}  // namespace api_test
