/*
 * Checks the offline queue and the last-sync value of the Database: saving, reading back, counting
 * failures, marking as delivered, cleaning up and surviving a killed process. The fixture holds
 * two connections to one file. db_ is the object under test, and raw_ reads the stored text or
 * plants states that the Database's own methods would not produce, such as old creation times,
 * unreadable timestamps and a refusing trigger.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <stop_token>

#include "core/logging.h"
#include "core/thread_stop.h"
#include "core/time_format.h"
#include "storage_test_support.h"

namespace storage {
namespace {

using namespace test;
using namespace std::chrono;

// Builds an entry that is not yet synced. The employee id is fixed, so tests vary just the id,
// time and action.
OfflineEntry entry(std::string id, system_clock::time_point when, std::string action = "start") {
  return OfflineEntry{std::move(id), std::move(action), "42", when, false};
}

// 2024-03-05 12:00 UTC. A fixed time lets the tests compare the stored text exactly.
const system_clock::time_point kNoon = sys_days{year{2024} / 3 / 5} + 12h;

class QueueTest : public ::testing::Test {
 protected:
  // Declaration order matters: the directory must exist before the database is opened in it, and
  // db_ has created the tables before raw_ connects. Destruction runs the other way, so both
  // connections end before the directory object.
  TempDir dir_;
  std::filesystem::path path_ = dir_.path() / "data.db";
  std::shared_ptr<Database> db_ = open_db(path_);
  RawDb raw_{path_};
};

TEST_F(QueueTest, SavedEntriesComeBackOldestFirstWithTheirFields) {
  // Saved as b, a, c and expected back as c, a, b: neither insertion order nor id order would
  // pass.
  ASSERT_TRUE(db_->save_offline_entry(entry("b", kNoon + 1h, "stop")).ok());
  ASSERT_TRUE(db_->save_offline_entry(entry("a", kNoon + 250ms, "pause")).ok());
  ASSERT_TRUE(db_->save_offline_entry(entry("c", kNoon - 24h, "unpause")).ok());
  EXPECT_EQ(raw_.scalar("SELECT timestamp FROM offline_entries WHERE id = 'a'"), "2024-03-05T12:00:00.250+00:00");

  auto entries = db_->get_unsynced_entries();
  ASSERT_TRUE(entries.ok()) << entries.error().report();
  EXPECT_EQ(*entries, (std::vector<OfflineEntry>{entry("c", kNoon - 24h, "unpause"), entry("a", kNoon + 250ms, "pause"),
                                                 entry("b", kNoon + 1h, "stop")}));
  EXPECT_EQ(*db_->offline_queue_size(), 3);
}

TEST_F(QueueTest, SaveLogsTheEntryAndTheQueueSize) {
  core::log::Capture capture;
  core::log::get(kDatabaseTarget)->set_level(spdlog::level::debug);
  ASSERT_TRUE(db_->save_offline_entry(entry("e1", kNoon)).ok());
  core::log::get(kDatabaseTarget)->set_level(spdlog::level::info);
  EXPECT_EQ(capture.messages(core::log::Level::debug, kDatabaseTarget),
            std::vector<std::string>{"Saved offline entry: e1"});
  // The queue size goes to the client's log target, not to the database's, so the two lines are
  // captured separately.
  EXPECT_EQ(capture.messages(core::log::Level::info, kClientTarget), std::vector<std::string>{"Offline queue size: 1"});
}

// An entry saved by a job that the program's end is stopping is kept, without the queue-size line
// that would follow the shutdown line.
TEST_F(QueueTest, SaveOnAStoppingThreadKeepsTheEntryQuietly) {
  std::stop_source stopping;
  stopping.request_stop();
  core::log::Capture capture;
  {
    // save_offline_entry takes no stop token. The scope ties the token to the current thread, and
    // the save finds it there.
    core::ThreadStopScope scope(stopping.get_token());
    ASSERT_TRUE(db_->save_offline_entry(entry("e1", kNoon)).ok());
  }
  EXPECT_EQ(*db_->offline_queue_size(), 1);
  EXPECT_TRUE(capture.messages(core::log::Level::info, kClientTarget).empty());
}

TEST_F(QueueTest, FailedSaveIsLoggedAndReported) {
  // The trigger makes the insert fail with a known text, which must then reach both the returned
  // error and the log unchanged.
  raw_.exec("CREATE TRIGGER refuse BEFORE INSERT ON offline_entries BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
  core::log::Capture capture;
  auto saved = db_->save_offline_entry(entry("e1", kNoon));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().message(), "disk says no");
  EXPECT_EQ(capture.messages(core::log::Level::error, kClientTarget),
            std::vector<std::string>{"Failed to save offline entry: disk says no"});
}

TEST_F(QueueTest, SavingAnExistingIdReplacesTheRowWithFreshDefaults) {
  ASSERT_TRUE(db_->save_offline_entry(entry("e1", kNoon)).ok());
  ASSERT_TRUE(db_->record_sync_failure("e1", "500 Internal Server Error").ok());
  // Backdating the row makes a fresh created_at visible. Without it, a kept value and a renewed
  // one would look alike.
  raw_.exec("UPDATE offline_entries SET created_at = '2000-01-01 00:00:00'");
  ASSERT_TRUE(db_->save_offline_entry(entry("e1", kNoon, "stop")).ok());
  // The stored times are text that starts with the year, so comparing with '2001' yields 1 for a
  // present-day time and 0 for the backdated one.
  auto row = raw_.rows("SELECT action, sync_attempts, last_error, created_at > '2001' FROM offline_entries");
  EXPECT_EQ(row, (std::vector<std::vector<std::string>>{{"stop", "0", "NULL", "1"}}));
}

TEST_F(QueueTest, SyncFailuresCountUpAndMarkingSyncedLeavesTheQueue) {
  ASSERT_TRUE(db_->save_offline_entry(entry("e1", kNoon)).ok());
  ASSERT_TRUE(db_->save_offline_entry(entry("e2", kNoon)).ok());
  ASSERT_TRUE(db_->record_sync_failure("e1", "first").ok());
  ASSERT_TRUE(db_->record_sync_failure("e1", "second").ok());
  // The counter adds up over both failures, while last_error keeps just the latest text.
  EXPECT_EQ(raw_.rows("SELECT sync_attempts, last_error FROM offline_entries WHERE id = 'e1'"),
            (std::vector<std::vector<std::string>>{{"2", "second"}}));

  core::log::Capture capture;
  core::log::get(kDatabaseTarget)->set_level(spdlog::level::debug);
  ASSERT_TRUE(db_->mark_entry_synced("e2").ok());
  core::log::get(kDatabaseTarget)->set_level(spdlog::level::info);
  EXPECT_EQ(capture.messages(core::log::Level::debug, kDatabaseTarget),
            std::vector<std::string>{"Marked entry e2 as synced"});
  EXPECT_EQ(*db_->offline_queue_size(), 1);
  // e1 stays in the queue despite its two failures; e2 has left it.
  EXPECT_EQ(db_->get_unsynced_entries()->size(), 1u);
  // Unknown ids change nothing and are no error.
  EXPECT_TRUE(db_->mark_entry_synced("nope").ok());
  EXPECT_TRUE(db_->record_sync_failure("nope", "x").ok());
}

TEST_F(QueueTest, UnreadableTimestampBecomesNowAndNullFailsTheWholeRead) {
  ASSERT_TRUE(db_->save_offline_entry(entry("e1", kNoon)).ok());
  raw_.exec("UPDATE offline_entries SET timestamp = 'garbage'");
  // The substituted time cannot be known exactly, so it is bracketed by clock readings before and
  // after the read.
  const auto before = system_clock::now();
  auto entries = db_->get_unsynced_entries();
  ASSERT_TRUE(entries.ok());
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_GE(entries->front().timestamp, before);
  EXPECT_LE(entries->front().timestamp, system_clock::now());

  // The timestamp 'x' alone would be tolerated, as shown above, so the NULL id is what fails the
  // read. The good row e1 is not handed out either: the caller gets an error, not a partial list.
  raw_.exec("INSERT INTO offline_entries (id, action, employee_id, timestamp) VALUES (NULL, 'start', '1', 'x')");
  auto failed = db_->get_unsynced_entries();
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().message().find("Null"), std::string::npos) << failed.error().message();
}

// An entry has to be both delivered and past the retention to go. The 29 and 31 day rows sit on
// either side of the 30 day limit, and queued rows stay at any age, since they have not reached
// the server.
TEST_F(QueueTest, CleanupRemovesOnlyDeliveredEntriesOlderThanTheRetention) {
  struct Row {
    std::string id;
    int synced;
    int age_days;
    bool survives;
  };
  const std::vector<Row> rows = {
      {"delivered-31d", 1, 31, false}, {"delivered-400d", 1, 400, false}, {"delivered-29d", 1, 29, true},
      {"delivered-now", 1, 0, true},   {"queued-31d", 0, 31, true},       {"queued-400d", 0, 400, true},
  };
  for (const auto& r : rows) {
    ASSERT_TRUE(db_->save_offline_entry(OfflineEntry{r.id, "start", "1", kNoon, r.synced != 0}).ok());
    // Age is judged by created_at. Every row keeps kNoon as its timestamp, so a cleanup that went
    // by the entry's own time would also delete delivered-now and be caught.
    raw_.exec("UPDATE offline_entries SET created_at = datetime('now', '-" + std::to_string(r.age_days) +
              " days') WHERE id = '" + r.id + "'");
  }
  core::log::Capture capture;
  auto deleted = db_->cleanup_old_entries(30);
  ASSERT_TRUE(deleted.ok()) << deleted.error().report();
  EXPECT_EQ(*deleted, 2);
  EXPECT_EQ(capture.messages(core::log::Level::info, kDatabaseTarget),
            std::vector<std::string>{"Cleaned up 2 old synced entries"});
  for (const auto& r : rows) {
    EXPECT_EQ(raw_.scalar("SELECT COUNT(*) FROM offline_entries WHERE id = '" + r.id + "'"), r.survives ? "1" : "0")
        << r.id;
  }
  // Nothing left to clean: no log line.
  core::log::Capture quiet;
  // The second run finds none of the two deleted rows again, and the 29 day row is still too
  // young.
  EXPECT_EQ(*db_->cleanup_old_entries(30), 0);
  EXPECT_TRUE(quiet.messages(core::log::Level::info, kDatabaseTarget).empty());
}

TEST_F(QueueTest, LastSyncRoundTripsAndUnreadableTextIsNone) {
  EXPECT_EQ(*db_->last_sync(), std::nullopt);
  // The stored text carries six decimals, so a value in whole microseconds compares equal after
  // the round trip.
  const auto when = kNoon + 123456us;
  ASSERT_TRUE(db_->set_last_sync(when).ok());
  EXPECT_EQ(raw_.scalar("SELECT value FROM sync_meta WHERE key = 'last_sync'"), "2024-03-05T12:00:00.123456+00:00");
  EXPECT_EQ(*db_->last_sync(), when);
  ASSERT_TRUE(db_->set_last_sync(kNoon).ok());
  // A second set_last_sync overwrites the row under the same key instead of adding one.
  EXPECT_EQ(raw_.scalar("SELECT COUNT(*) FROM sync_meta"), "1");
  raw_.exec("UPDATE sync_meta SET value = '05.03.2024 12:00'");
  auto unreadable = db_->last_sync();
  ASSERT_TRUE(unreadable.ok());
  // Unlike an entry's timestamp, unreadable text does not become the current time here: that would
  // claim a sync that did not happen.
  EXPECT_EQ(*unreadable, std::nullopt);
}

// An entry whose save returned success is on disk even when the process dies at once.
TEST(QueueCrash, EntrySurvivesSigkillRightAfterTheSave) {
  TempDir dir;
  const auto path = dir.path() / "data.db";
  // The fork comes before any database is open, because SQLite connections must not be carried
  // into a child process.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto db = Database::open(path, terminal());
    // Each exit code names the step that went wrong. _exit skips the test framework's cleanup,
    // which belongs to the parent.
    if (!db) _exit(3);
    if (!(*db)->save_offline_entry(entry("survivor", kNoon)).ok()) _exit(4);
    // SIGKILL cannot be caught, so no destructor runs and the database is not closed. What the
    // parent finds was written by the save itself.
    kill(getpid(), SIGKILL);
    _exit(5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Any of the child's _exit calls ends up here as a normal exit, and the message shows its code.
  ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGKILL);

  auto db = open_db(path);
  auto entries = db->get_unsynced_entries();
  ASSERT_TRUE(entries.ok());
  EXPECT_EQ(*entries, std::vector<OfflineEntry>{entry("survivor", kNoon)});
}

}  // namespace
}  // namespace storage
