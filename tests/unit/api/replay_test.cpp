// Replay of the offline queue, the periodic cycle and its thread.
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "api/sync_loop.h"
#include "api_test_support.h"
#include "core/logging.h"

namespace api_test {
namespace {

// The log target by which the captured lines are picked, so messages from other targets do not
// disturb the comparisons.
constexpr const char* kTarget = "velko_time_terminal_client::api::client";
// The smallest body a sync accepts: both members are required, but the list of users may be empty.
const std::string kEmptySync = R"({"data":{"users":[],"synced_at":"2024-03-01T11:00:00Z"}})";

// Tests work on the queue from both sides: rows are put in and inspected by SQL through reader_,
// while the client under test sends them to the fake server. Expected states are therefore those
// stored in the database, not what the client reports.
class ReplayTest : public ApiTest {
 protected:
  // Adds a pending entry. The attempt count, error and creation time are left to the table's
  // defaults, so an untouched entry later reads as "id|0|0|-".
  void queue_entry(const std::string& id, const std::string& action, const std::string& employee,
                   const std::string& time) {
    reader_.exec("INSERT INTO offline_entries (id, action, employee_id, timestamp, synced) VALUES ('" + id + "', '" +
                 action + "', '" + employee + "', '" + time + "', 0)");
  }
  // Gives one "id|synced|attempts|error" line per entry, with - for no error. Sorted by id, so an
  // index into it says nothing about the order of sending.
  std::vector<std::string> entries() const {
    return reader_.rows("SELECT id, synced, sync_attempts, IFNULL(last_error, '-') FROM offline_entries ORDER BY id");
  }
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests()) out.push_back(r.method + " " + r.target + " " + r.body);
    return out;
  }
};

// Insertion order is a, b, c, d but the times put them as a, c, d, b, so the order sent can only
// come from the timestamps. The employee "+3" is accepted and goes out as the number 3.
TEST_P(ReplayTest, EntriesAreSentOldestFirstAndMarkedByOutcome) {
  queue_entry("a", "start", "1", "2024-01-01T10:00:00+00:00");
  queue_entry("b", "stop", "2", "2024-01-01T10:05:00+00:00");
  queue_entry("c", "pause", "+3", "2024-01-01T10:02:00+00:00");
  queue_entry("d", "unpause", "4", "2024-01-01T10:03:00+00:00");
  // Answers by employee: a accepted, c rejected for good, d failing, b's connection reset.
  server_.set_handler([](const fake_server::RecordedRequest& r) {
    // Replies are chosen by body, not by arrival, so a wrong order shows up in the list of
    // requests and does not shift the outcomes to other entries.
    if (r.body == R"({"user_id":1})") return Reply::json(200, "");
    if (r.body == R"({"user_id":3})") return Reply::json(400, "nope");
    if (r.body == R"({"user_id":4})") return Reply::json(500, "");
    return Reply::reset();
  });
  core::log::Capture capture;
  client_->replay_offline_entries();

  // b is the newest entry and the only one whose connection is reset, so a repeated request can
  // only be the fifth and equal to the fourth.
  auto sent = targets();
  // libcurl sends a request once more on a fresh connection when a reused one dies unanswered.
  if (sent.size() == 5 && sent[4] == sent[3]) sent.pop_back();
  EXPECT_EQ(sent, (std::vector<std::string>{
                      R"(POST /api/time-terminal/start {"user_id":1})",
                      R"(POST /api/time-terminal/pause {"user_id":3})",
                      R"(POST /api/time-terminal/unpause {"user_id":4})",
                      R"(POST /api/time-terminal/stop {"user_id":2})",
                  }));
  const auto rows = entries();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], "a|1|0|-");
  EXPECT_TRUE(rows[1].starts_with("b|0|1|")) << rows[1];  // request failure: the client's text
  EXPECT_NE(rows[1], "b|0|1|-");
  // A 400 settles the entry for good: it is marked synced without counting an attempt or keeping
  // an error, because sending it again would not change the answer.
  EXPECT_EQ(rows[2], "c|1|0|-");
  EXPECT_EQ(rows[3], "d|0|1|500 Internal Server Error");

  // Only the final outcomes are logged at this level; the two entries that stay queued appear
  // among the warnings.
  EXPECT_EQ(capture.messages(core::log::Level::info, kTarget),
            (std::vector<std::string>{"Syncing 4 offline entries...", "Synced offline entry: a",
                                      "Offline entry c rejected by server (business rule), marking synced"}));
  const auto warnings = capture.messages(core::log::Level::warn, kTarget);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], "Failed to sync entry d: 500 Internal Server Error");
  EXPECT_TRUE(warnings[1].starts_with("Network error syncing b: ")) << warnings[1];

  // The next pass sends only what is still queued and counts attempts on.
  server_.clear_requests();
  server_.set_handler([](const auto&) { return Reply::json(503, ""); });
  client_->replay_offline_entries();
  // Just b and d are left; a and c were marked synced by the first pass.
  EXPECT_EQ(server_.request_count(), 2u);
  EXPECT_EQ(entries()[3], "d|0|2|503 Service Unavailable");
  // The attempt count goes on from 1, and the newest error replaces the text of the earlier
  // connection failure.
  EXPECT_EQ(entries()[1], "b|0|2|503 Service Unavailable");
}

TEST_P(ReplayTest, EveryEntryGetsItsOwnRequestFailureWhenTheServerIsGone) {
  queue_entry("a", "start", "1", "2024-01-01T10:00:00+00:00");
  queue_entry("b", "stop", "2", "2024-01-01T10:01:00+00:00");
  queue_entry("c", "pause", "3", "2024-01-01T10:02:00+00:00");
  auto config = client_config(server_);
  // A port that refuses connections, so no request reaches an HTTP status.
  config.base_url = "http://127.0.0.1:" + std::to_string(fake_server::refused_port());
  // A second client on the same database, so its changes can be read back through reader_.
  auto offline = make_client(config, db_);
  core::log::Capture capture;
  offline->replay_offline_entries();

  const auto warnings = capture.messages(core::log::Level::warn, kTarget);
  ASSERT_EQ(warnings.size(), 3u);
  for (std::size_t i = 0; i < warnings.size(); ++i) {
    // The i-th warning belongs to the i-th letter of "abc", as the ids follow the order of the
    // timestamps. One refused connection must not end the pass for the others.
    EXPECT_TRUE(warnings[i].starts_with(std::string("Network error syncing ") + "abc"[i] + ": ")) << warnings[i];
  }
  const auto rows = entries();
  ASSERT_EQ(rows.size(), 3u);
  for (const auto& row : rows) {
    // Drops the one-letter id, leaving the part that is the same for all three.
    EXPECT_TRUE(row.substr(1).starts_with("|0|1|")) << row;
    EXPECT_FALSE(row.ends_with("|-")) << row;  // the client's error text is kept
  }
}

// The status decides as soon as it is known. With 200 the entry is done although its body is cut
// off, since sending it again would book the action twice; with 500 the stored error is the
// status, not the broken transfer.
TEST_P(ReplayTest, AcceptedEntryIsMarkedEvenWhenTheBodyBreaksOff) {
  queue_entry("a", "start", "1", "2024-01-01T10:00:00+00:00");
  queue_entry("b", "stop", "2", "2024-01-01T10:01:00+00:00");
  server_.enqueue(Reply::truncated(200, R"({"success":true,"data":{}})"));
  server_.enqueue(Reply::truncated(500, "internal error, details follow"));
  client_->replay_offline_entries();
  EXPECT_EQ(server_.request_count(), 2u);
  EXPECT_EQ(entries(), (std::vector<std::string>{"a|1|0|-", "b|0|1|500 Internal Server Error"}));
}

// A trailing blank and an empty text are both no employee number. Such entries cost no request and
// no attempt, and they stay in the queue.
TEST_P(ReplayTest, InvalidEmployeeIdIsSkippedAndKeptAndDoesNotStopTheRest) {
  queue_entry("bad1", "start", "42 ", "2024-01-01T10:00:00+00:00");
  queue_entry("bad2", "start", "", "2024-01-01T10:01:00+00:00");
  queue_entry("good", "start", "7", "2024-01-01T10:02:00+00:00");
  server_.set_handler([](const auto&) { return Reply::json(200, ""); });
  core::log::Capture capture;
  client_->replay_offline_entries();
  EXPECT_EQ(server_.request_count(), 1u);
  EXPECT_EQ(entries(), (std::vector<std::string>{"bad1|0|0|-", "bad2|0|0|-", "good|1|0|-"}));
  EXPECT_EQ(capture.messages(core::log::Level::error, kTarget),
            (std::vector<std::string>{"Invalid employee ID in offline entry: bad1",
                                      "Invalid employee ID in offline entry: bad2"}));
}

// The slash, question mark, hash and blank are percent-encoded, and so are the dots, so the stored
// text can neither leave the path nor start a query. The 404 keeps the entry queued, unlike the
// 400 above.
TEST_P(ReplayTest, StoredActionBecomesOneEncodedPathSegment) {
  queue_entry("x", "../status?user_id=1 #", "1", "2024-01-01T10:00:00+00:00");
  server_.enqueue(404, "");
  client_->replay_offline_entries();
  ASSERT_EQ(server_.request_count(), 1u);
  EXPECT_EQ(server_.requests()[0].target, "/api/time-terminal/%2E%2E%2Fstatus%3Fuser_id%3D1%20%23");
  EXPECT_EQ(entries(), (std::vector<std::string>{"x|0|1|404 Not Found"}));
}

TEST_P(ReplayTest, EmptyQueueSendsNothingAndLogsNothing) {
  core::log::Capture capture;
  client_->replay_offline_entries();
  EXPECT_EQ(server_.request_count(), 0u);
  // Not even the line announcing the number of entries is written.
  EXPECT_TRUE(capture.lines().empty());
}

TEST_P(ReplayTest, UnreadableQueueIsLoggedAsError) {
  reader_.exec("DROP TABLE offline_entries");
  core::log::Capture capture;
  // The failure to read the queue ends in the log; nothing is thrown to the caller.
  client_->replay_offline_entries();
  const auto errors = capture.messages(core::log::Level::error, kTarget);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with("Failed to get unsynced entries: ")) << errors[0];
}

TEST_P(ReplayTest, CycleDoesNothingWhileTheServerDoesNotAnswer) {
  queue_entry("a", "start", "1", "2024-01-01T10:00:00+00:00");
  auto config = client_config(server_);
  config.base_url = "http://127.0.0.1:" + std::to_string(fake_server::refused_port());
  auto offline = make_client(config, db_);
  core::log::Capture capture;
  api::run_sync_cycle(*offline);
  // No attempt is counted, whereas calling the replay directly against a refused port does count
  // one. The cycle checks the connection first and stops there.
  EXPECT_EQ(entries(), (std::vector<std::string>{"a|0|0|-"}));
  EXPECT_EQ(reader_.value("SELECT COUNT(*) FROM sync_meta"), "0");
  // At most the connection check's own DEBUG line.
  for (const auto& line : capture.lines()) EXPECT_NE(line.find("Connection check failed"), std::string::npos) << line;
}

// Covers the clean-up from each side: an entry goes only if it is synced and was created long
// enough ago, with the cut-off between 29 and 31 days. old-pending is old enough, but its employee
// "bad" keeps it from being sent, so it remains unsynced and is kept.
TEST_P(ReplayTest, CycleReplaysThenSyncsThenCleansUp) {
  queue_entry("new", "start", "1", "2024-01-01T10:00:00+00:00");
  queue_entry("old-done", "start", "1", "2023-01-01T10:00:00+00:00");
  queue_entry("recent-done", "start", "1", "2023-01-02T10:00:00+00:00");
  queue_entry("old-pending", "start", "bad", "2023-01-03T10:00:00+00:00");
  reader_.exec("UPDATE offline_entries SET synced = 1 WHERE id IN ('old-done', 'recent-done')");
  reader_.exec(
      "UPDATE offline_entries SET created_at = datetime('now', '-31 days') WHERE id IN ('old-done', 'old-pending')");
  // The age comes from created_at, not from the entry's own timestamp: this one is stamped 2023
  // and still survives.
  reader_.exec("UPDATE offline_entries SET created_at = datetime('now', '-29 days') WHERE id = 'recent-done'");
  server_.set_handler([](const fake_server::RecordedRequest& r) {
    if (r.path.ends_with("/sync")) return Reply::json(200, kEmptySync);
    return Reply::json(200, "");
  });
  api::run_sync_cycle(*client_);

  std::vector<std::string> paths;
  for (const auto& r : server_.requests()) paths.push_back(r.path);
  // A single start request: the synced entries are not sent again, and the invalid one never
  // reaches the server.
  EXPECT_EQ(paths, (std::vector<std::string>{"/api/time-terminal/status", "/api/time-terminal/start",
                                             "/api/time-terminal/sync"}));
  EXPECT_EQ(reader_.rows("SELECT id, synced FROM offline_entries ORDER BY id"),
            (std::vector<std::string>{"new|1", "old-pending|0", "recent-done|1"}));
  EXPECT_NE(reader_.value("SELECT value FROM sync_meta"), "<no row>");
}

TEST_P(ReplayTest, FailedSyncDoesNotSkipTheCleanUp) {
  queue_entry("old-done", "start", "1", "2023-01-01T10:00:00+00:00");
  // Older than the cut-off and already synced, so only a skipped clean-up could leave the row in
  // place.
  reader_.exec("UPDATE offline_entries SET synced = 1, created_at = datetime('now', '-40 days')");
  server_.set_handler([](const fake_server::RecordedRequest& r) {
    return r.path.ends_with("/sync") ? Reply::json(500, "") : Reply::json(200, "");
  });
  core::log::Capture capture;
  api::run_sync_cycle(*client_);
  EXPECT_EQ(capture.messages(core::log::Level::warn, kTarget),
            (std::vector<std::string>{
                "Failed to sync users/auth methods: Sync failed with status 500 Internal Server Error: "}));
  EXPECT_EQ(reader_.value("SELECT COUNT(*) FROM offline_entries"), "0");
}

// The loop's wait, driven step by step by the test.
class SteppedWait {
 public:
  // The returned function refers to this object, which must therefore outlive the loop that calls
  // it.
  api::SyncWait wait() {
    return [this](std::stop_token stop) {
      std::unique_lock lock(mutex_);
      // Counted before blocking, so the start of wait n + 1 proves that cycle n has finished.
      ++waiting_;
      changed_.notify_all();
      // This overload also wakes when a stop is requested; it belongs to condition_variable_any,
      // which is why the plain condition_variable is not used.
      changed_.wait(lock, stop, [&] { return permits_ > 0; });
      // Looked at before the permit is taken, so a stop wins even if a tick is still unused.
      // Returning false tells the loop to end.
      if (stop.stop_requested()) return false;
      --permits_;
      return true;
    };
  }
  void tick() {
    std::lock_guard lock(mutex_);
    // Permits are counted, so a tick given before the loop starts waiting is not lost.
    ++permits_;
    changed_.notify_all();
  }
  // Blocks until the loop has started its n-th wait.
  bool wait_for_wait(int n) {
    std::unique_lock lock(mutex_);
    // The ten seconds only turn a stuck loop into a failed test; normally the notification ends
    // the wait at once.
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return waiting_ >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  int permits_ = 0;
  // Counts the waits started so far and never goes down, so a waiter that looks late still sees
  // its number reached.
  int waiting_ = 0;
};

TEST_P(ReplayTest, LoopWaitsBeforeEveryCycleAndStopsPromptly) {
  server_.set_handler([](const fake_server::RecordedRequest& r) {
    return r.path.ends_with("/sync") ? Reply::json(200, kEmptySync) : Reply::json(200, "");
  });
  // Declared outside the block so that it is still alive while the loop is destroyed.
  SteppedWait stepped;
  {
    api::SyncLoop loop(client_, stepped.wait());
    ASSERT_TRUE(stepped.wait_for_wait(1));
    EXPECT_EQ(server_.request_count(), 0u);  // nothing before the first wait has passed
    stepped.tick();
    ASSERT_TRUE(stepped.wait_for_wait(2));
    EXPECT_EQ(server_.request_count(), 2u);  // status, sync
    stepped.tick();
    ASSERT_TRUE(stepped.wait_for_wait(3));
    // Two cycles of two requests each. The third wait has begun, so the second cycle is over and
    // the count is steady.
    EXPECT_EQ(server_.request_count(), 4u);
  }  // destruction interrupts the third wait
  // Being stopped during a wait must not trigger one last cycle.
  EXPECT_EQ(server_.request_count(), 4u);
}

TEST(SyncWait, DefaultWaitSleepsThePeriodAndWakesOnStop) {
  auto wait = api::interruptible_wait(std::chrono::milliseconds(20));
  std::stop_source source;
  // The period ran out with no stop requested, which is reported as true.
  EXPECT_TRUE(wait(source.get_token()));
  const auto start = std::chrono::steady_clock::now();
  auto long_wait = api::interruptible_wait(std::chrono::hours(1));
  // Declared after the source, so it is joined before the source it refers to goes away.
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    source.request_stop();
  });
  EXPECT_FALSE(long_wait(source.get_token()));
  // The bound is loose for slow machines and yet far below the hour the wait would otherwise last.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST_P(ReplayTest, ReplayOf500EntriesReusesConnections) {
  // One transaction for all the rows, as 500 separate commits would be much slower.
  reader_.exec("BEGIN");
  for (int i = 0; i < 500; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "e%04d", i);
    queue_entry(id, "start", std::to_string(i + 1), "2024-01-01T10:00:00+00:00");
  }
  reader_.exec("COMMIT");
  server_.set_handler([](const auto&) { return Reply::json(200, ""); });
  client_->replay_offline_entries();
  EXPECT_EQ(server_.request_count(), 500u);
  // Allows a few reconnects, but a new connection for each entry would give 500.
  EXPECT_LE(server_.connection_count(), 3u);
  EXPECT_EQ(reader_.value("SELECT COUNT(*) FROM offline_entries WHERE synced = 1"), "500");
}

// Runs each TEST_P above twice, over http and https; the default wait's test is a plain TEST and
// runs once.
INSTANTIATE_TEST_SUITE_P(Schemes, ReplayTest, testing::Values(Scheme::http, Scheme::https), scheme_name);

}  // namespace
}  // namespace api_test
