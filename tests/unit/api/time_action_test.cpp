// Time actions: delivery, the offline fallback and the cached work state.
#include <regex>

#include <gtest/gtest.h>

#include "api_test_support.h"
#include "core/logging.h"

namespace api_test {
namespace {

// Sends time actions through the client to a scripted fake server and compares the returned
// status, the rows in offline_entries and the status cached in the users table. A 2xx answer
// updates the cache and queues nothing, a 400 comes back as an error, and a transport failure or
// one of the other statuses tried is queued and still reported as done. The fixture seeds user 42
// as stopped, so a changed cache shows that the action took effect. Warnings are picked out of the
// captured log by the target below.
constexpr const char* kTarget = "velko_time_terminal_client::api::client";

class TimeActionTest : public ApiTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db_->save_user(42, "Anna").ok());
    ASSERT_TRUE(db_->set_user_status(42, "stopped").ok());
  }
  std::string cached_status() const { return reader_.value("SELECT status FROM users WHERE id = 42"); }
  // Gives one string per row with the columns joined by bars, so "pause|42|0|0" is an unsynced
  // pause with no attempts yet. The query has no ORDER BY; the tests compare at most one row.
  std::vector<std::string> queue() const {
    return reader_.rows("SELECT action, employee_id, synced, sync_attempts FROM offline_entries");
  }
};

TEST_P(TimeActionTest, AcceptedActionUpdatesTheCachedStateAndQueuesNothing) {
  const std::vector<std::pair<const char*, const char*>> table = {
      {"start", "running"}, {"pause", "paused"}, {"unpause", "running"}, {"stop", "stopped"}, {"other", "stopped"}};
  core::log::Capture capture;
  for (const auto& [action, state] : table) {
    SCOPED_TRACE(action);
    // Puts the cache at a value no action produces. Without it "other" would pass on the "stopped"
    // left behind by "stop", even if it had written nothing.
    ASSERT_TRUE(db_->set_user_status(42, "unknown").ok());
    server_.enqueue(201, "body is not read {");
    EXPECT_TRUE(client_->time_action(action, "42").ok());
    EXPECT_EQ(cached_status(), state);
  }
  EXPECT_TRUE(queue().empty());
  EXPECT_TRUE(capture.contains("Time action 'pause' recorded for user 42"));
}

// One way for a booking to go undelivered. The warning is matched as a prefix because the network
// rows end in an error text that the test does not fix.
struct Undelivered {
  const char* name;
  std::function<void(FakeServer&)> arrange;
  bool use_refused_port;
  const char* warning_prefix;
};

TEST_P(TimeActionTest, UndeliveredActionIsQueuedAndReportedAsDone) {
  const std::vector<Undelivered> table = {
      {"refused", [](FakeServer&) {}, true, "Network error, queued for offline sync: "},
      {"time-out", [](FakeServer& s) { s.set_handler([](const auto&) { return Reply::stall(); }); }, false,
       "Network error, queued for offline sync: "},
      {"reset", [](FakeServer& s) { s.set_handler([](const auto&) { return Reply::reset(); }); }, false,
       "Network error, queued for offline sync: "},
      {"503", [](FakeServer& s) { s.set_handler([](const auto&) { return Reply::json(503, "later"); }); }, false,
       "API error 503 Service Unavailable, queued for offline sync: later"},
      {"401", [](FakeServer& s) { s.set_handler([](const auto&) { return Reply::json(401, ""); }); }, false,
       "API error 401 Unauthorized, queued for offline sync: "},
      {"404", [](FakeServer& s) { s.set_handler([](const auto&) { return Reply::json(404, "x"); }); }, false,
       "API error 404 Not Found, queued for offline sync: x"},
  };
  auto config = client_config(server_, std::chrono::milliseconds(400));
  auto client = make_client(config, db_);
  // Set after `client` is built, so the dead port goes to refused_client alone. Its address is
  // plain http in the https run too, which makes no difference when the connection is refused
  // before a handshake.
  config.base_url = "http://127.0.0.1:" + std::to_string(fake_server::refused_port());
  auto refused_client = make_client(config, db_);

  const std::regex uuid_v4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> ids;
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    reader_.exec("DELETE FROM offline_entries");
    ASSERT_TRUE(db_->set_user_status(42, "stopped").ok());
    row.arrange(server_);
    core::log::Capture capture;
    const auto before = std::chrono::system_clock::now();
    // The sign is accepted when the ID is parsed, so "+42" updates the cache of user 42, while the
    // queued entry keeps the text unparsed.
    auto result = (row.use_refused_port ? refused_client : client)->time_action("pause", "+42");
    const auto after = std::chrono::system_clock::now();
    EXPECT_TRUE(result.ok()) << result.error().report();

    auto entries = db_->get_unsynced_entries();
    ASSERT_TRUE(entries.ok());
    ASSERT_EQ(entries->size(), 1u);
    const auto& entry = entries->front();
    EXPECT_TRUE(std::regex_match(entry.id, uuid_v4)) << entry.id;
    ids.insert(entry.id);
    EXPECT_EQ(entry.action, "pause");
    EXPECT_EQ(entry.employee_id, "+42");  // kept as the caller passed it
    EXPECT_FALSE(entry.synced);
    // The entry may have lost its digits below a millisecond, so the lower bound is floored as
    // well: with `before` at 5.0007 s and an entry at 5.000 s, the plain comparison would fail.
    // The upper bound needs no rounding, since cutting digits off only makes the entry earlier.
    EXPECT_LE(std::chrono::floor<std::chrono::milliseconds>(before), entry.timestamp);
    EXPECT_GE(after, entry.timestamp);
    EXPECT_EQ(cached_status(), "paused");

    const auto warnings = capture.messages(core::log::Level::warn, kTarget);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with(row.warning_prefix)) << warnings[0];
  }
  EXPECT_EQ(ids.size(), table.size());  // a fresh id every time
}

// Once the status line is in, the server has decided; a body that breaks off afterwards must not
// turn an accepted action into a queued one, or the replay would book it a second time.
TEST_P(TimeActionTest, StatusDecidesEvenWhenTheBodyBreaksOff) {
  server_.enqueue(Reply::truncated(200, R"({"success":true,"data":{"status":"running"}})"));
  EXPECT_TRUE(client_->time_action("start", "42").ok());
  EXPECT_TRUE(queue().empty());
  EXPECT_EQ(cached_status(), "running");

  server_.enqueue(Reply::truncated(400, R"({"data":{"message":"Bereits eingestempelt"}})"));
  auto refused = client_->time_action("start", "42");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "Unknown error");  // the message could not be read
  EXPECT_TRUE(queue().empty());

  core::log::Capture capture;
  server_.enqueue(Reply::truncated(503, "maintenance until noon"));
  EXPECT_TRUE(client_->time_action("pause", "42").ok());
  EXPECT_EQ(queue(), std::vector<std::string>{"pause|42|0|0"});
  // The whole message is compared: what arrived of the broken-off body is left out, whereas a
  // complete 503 body ends up after the colon, as with "later" above.
  EXPECT_EQ(capture.messages(core::log::Level::warn, kTarget),
            std::vector<std::string>{"API error 503 Service Unavailable, queued for offline sync: "});
}

// A server that reads the booking and then drops the connection without answering may have booked
// it: it is queued, and neither libcurl nor the replay (on a kept-alive connection) sends it again
// on the spot.
TEST_P(TimeActionTest, BookingDroppedAfterItWasReadIsSentOnceAndQueued) {
  // Replies are used in order: 200 for the start, the first drop for the pause, the second for the
  // replay. The handler set below answers after that, so a resend on the spot would show up as a
  // higher request count.
  server_.enqueue(200, R"({"data":{}})");
  server_.enqueue(Reply::drop());
  server_.enqueue(Reply::drop());
  server_.set_handler([](const auto&) { return Reply::json(200, R"({"data":{}})"); });
  ASSERT_TRUE(client_->time_action("start", "42").ok());  // leaves a connection for the replay

  EXPECT_TRUE(client_->time_action("pause", "42").ok());
  EXPECT_EQ(server_.request_count(), 2u);
  EXPECT_EQ(queue(), std::vector<std::string>{"pause|42|0|0"});
  EXPECT_EQ(cached_status(), "paused");

  // The replay meets the same server: one more request, and the entry waits for the next pass.
  client_->replay_offline_entries();
  EXPECT_EQ(server_.request_count(), 3u);
  EXPECT_EQ(queue(), std::vector<std::string>{"pause|42|0|1"});
  for (const auto& request : server_.requests()) EXPECT_EQ(request.method, "POST");
}

// An answer whose body is past the cap still tells by its status that the booking was taken.
TEST_P(TimeActionTest, AcceptedBookingWithAnOversizedAnswerIsNotQueued) {
  server_.enqueue(Reply::generated(200, api::kMaxResponseBody + 1));
  EXPECT_TRUE(client_->time_action("start", "42").ok());
  EXPECT_TRUE(queue().empty());
  EXPECT_EQ(cached_status(), "running");
}

TEST_P(TimeActionTest, BadRequestShowsTheServersMessageAndChangesNothing) {
  // With a data object present, a missing or null message gives an empty text. Without one, with a
  // repeated data member or with no body, the answer counts as unreadable and gives "Unknown
  // error".
  const std::vector<std::pair<std::string, std::string>> table = {
      {R"({"success":false,"data":{"message":"Bereits eingestempelt"}})", "Bereits eingestempelt"},
      {R"({"data":{}})", ""},
      {R"({"data":{"message":null}})", ""},
      {R"({"message":"x"})", "Unknown error"},
      {R"({"data":{"message":"a"},"data":{"message":"b"}})", "Unknown error"},
      {"", "Unknown error"},
  };
  for (const auto& [body, message] : table) {
    SCOPED_TRACE(body);
    server_.enqueue(400, body);
    auto result = client_->time_action("start", "42");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), message);
  }
  EXPECT_TRUE(queue().empty());
  EXPECT_EQ(cached_status(), "stopped");
}

TEST_P(TimeActionTest, InvalidEmployeeIdSendsNothing) {
  // The last value is 2^63, one more than a signed 64-bit integer can hold; the others fail on a
  // letter, a space, a point or missing digits.
  for (const char* id : {"abc", "", "12 ", " 12", "+", "1.5", "9223372036854775808"}) {
    SCOPED_TRACE(id);
    auto result = client_->time_action("start", id);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "Invalid employee ID format");
    EXPECT_EQ(result.error().causes().size(), 1u);
  }
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_TRUE(queue().empty());
}

TEST_P(TimeActionTest, ActionThatCanNeitherBeDeliveredNorQueuedIsAnError) {
  reader_.exec("DROP TABLE offline_entries");
  // The 503 sends the client to the offline queue, and the dropped table makes that fail too. The
  // cause carries the database's own message.
  server_.enqueue(503, "");
  auto result = client_->time_action("start", "42");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "Zeitbuchung konnte weder gesendet noch gespeichert werden");
  EXPECT_EQ(result.error().causes(), std::vector<std::string>{"no such table: offline_entries"});
  EXPECT_EQ(cached_status(), "stopped");  // the action did not happen anywhere
}

TEST_P(TimeActionTest, FailedStatusUpdateIsOnlyAWarning) {
  reader_.exec("DROP TABLE auth_methods");
  reader_.exec("DROP TABLE users");
  core::log::Capture capture;
  // The server has taken the booking, so a cache that cannot be written must not turn it into an
  // error: a caller that tried again would book twice.
  server_.enqueue(200, "");
  EXPECT_TRUE(client_->time_action("start", "42").ok());
  const auto warnings = capture.messages(core::log::Level::warn, kTarget);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("Failed to update local user status: ")) << warnings[0];
}

INSTANTIATE_TEST_SUITE_P(Schemes, TimeActionTest, testing::Values(Scheme::http, Scheme::https), scheme_name);

}  // namespace
}  // namespace api_test
