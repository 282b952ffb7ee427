// What goes over the wire: request lines, headers and bodies of every endpoint, over HTTP and HTTPS.
#include <functional>

#include <gtest/gtest.h>

#include "api_test_support.h"

namespace api_test {
namespace {

// A call and the request it must leave. The call returns void, so that endpoints with different
// result types fit one table.
struct WireCase {
  const char* name;
  std::function<void(api::ApiClient&)> call;
  const char* request_line;
  const char* body;  // nullptr: no body and no content-type
};

class ClientRequestTest : public ApiTest {};

// The bodies pin down conversions as well as fields: the enrolment sends the card UID 04a1b2c3 in
// upper case, a user id given as the text "+12" becomes the bare number 12, and the lowest 64-bit
// integer passes without loss. Only the two fingerprint requests carry the terminal id in the
// body. The first sync has an empty since because the fixture's database is fresh.
TEST_P(ClientRequestTest, EveryEndpointSendsItsExactRequest) {
  const std::vector<WireCase> cases = {
      {"status", [](api::ApiClient& c) { (void)c.check_connection(); },
       "GET /api/time-terminal/status?user_id=1 HTTP/1.1", nullptr},
      {"identify nfc", [](api::ApiClient& c) { (void)c.identify("nfc", "04A1B2C3"); },
       "POST /api/time-terminal/identify HTTP/1.1", R"({"type":"nfc","identifier":"04A1B2C3"})"},
      {"identify pin", [](api::ApiClient& c) { (void)c.identify("pin", "ab\"c\\"); },
       "POST /api/time-terminal/identify HTTP/1.1", R"({"type":"pin","identifier":"ab\"c\\"})"},
      {"identify fingerprint", [](api::ApiClient& c) { (void)c.identify("fingerprint", "7"); },
       "POST /api/time-terminal/identify HTTP/1.1", R"({"type":"fingerprint","identifier":"7","terminal_id":"T-01"})"},
      {"time action", [](api::ApiClient& c) { (void)c.time_action("pause", "42"); },
       "POST /api/time-terminal/pause HTTP/1.1", R"({"user_id":42})"},
      {"time action with plus sign", [](api::ApiClient& c) { (void)c.time_action("start", "+12"); },
       "POST /api/time-terminal/start HTTP/1.1", R"({"user_id":12})"},
      {"time action negative id", [](api::ApiClient& c) { (void)c.time_action("stop", "-9223372036854775808"); },
       "POST /api/time-terminal/stop HTTP/1.1", R"({"user_id":-9223372036854775808})"},
      {"first sync", [](api::ApiClient& c) { (void)c.sync_users(); },
       "GET /api/time-terminal/sync?terminal_id=T-01&since= HTTP/1.1", nullptr},
      {"enroll nfc", [](api::ApiClient& c) { (void)c.enroll_nfc(42, "04a1b2c3"); },
       "POST /api/time-terminal/enroll/nfc HTTP/1.1", R"({"user_id":42,"nfc_uid":"04A1B2C3"})"},
      {"enroll fingerprint", [](api::ApiClient& c) { (void)c.enroll_fingerprint(42, 65535); },
       "POST /api/time-terminal/enroll/fingerprint HTTP/1.1", R"({"user_id":42,"terminal_id":"T-01","slot_id":65535})"},
  };
  // One answer for every row. The results are dropped, so only the recorded requests matter.
  server_.set_handler([](const auto&) { return Reply::json(500, "no"); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The server keeps recording across rows; without this the second row would count two
    // requests.
    server_.clear_requests();
    c.call(*client_);
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests.front();
    EXPECT_EQ(request.request_line(), c.request_line);
    EXPECT_EQ(request.header("authorization"), "Bearer secret-key-123");
    EXPECT_EQ(request.header("x-terminal-id"), "T-01");
    if (c.body != nullptr) {
      EXPECT_EQ(request.body, c.body);
      EXPECT_EQ(request.header("content-type"), "application/json");
    } else {
      EXPECT_EQ(request.body, "");
      EXPECT_EQ(request.header("content-type"), std::nullopt);
    }
  }
}

// The colons become %3A and the plus of the offset %2B, since a bare plus in a form-encoded query
// stands for a space. The 250 ms must survive storage and come back as .250.
TEST_P(ClientRequestTest, SyncSendsTheStoredLastSyncFormEncoded) {
  using namespace std::chrono;
  // 2024-05-06T07:08:09.250+00:00
  const auto when = sys_days(year(2024) / 5 / 6) + hours(7) + minutes(8) + seconds(9) + milliseconds(250);
  // client_ holds the same database object as db_, so the time is there for its next sync.
  ASSERT_TRUE(db_->set_last_sync(when).ok());
  server_.enqueue(500, "");
  (void)client_->sync_users();
  ASSERT_EQ(server_.request_count(), 1u);
  EXPECT_EQ(server_.requests()[0].target,
            "/api/time-terminal/sync?terminal_id=T-01&since=2024-05-06T07%3A08%3A09.250%2B00%3A00");
}

// Form encoding, not plain percent encoding: the space turns into a plus, the plus into %2B, the
// slash into %2F, and the star stays as it is.
TEST_P(ClientRequestTest, TerminalIdIsFormEncodedInTheSyncQuery) {
  auto config = client_config(server_);
  config.terminal_id = "Halle 2+3/Tor*A";
  auto client = make_client(config, db_);
  server_.enqueue(500, "");
  (void)client->sync_users();
  ASSERT_EQ(server_.request_count(), 1u);
  EXPECT_EQ(server_.requests()[0].target, "/api/time-terminal/sync?terminal_id=Halle+2%2B3%2FTor*A&since=");
}

// Nothing trims or joins slashes: the configured URL ends in one and the path starts with one, so
// the target starts with two.
TEST_P(ClientRequestTest, BaseUrlIsUsedExactlyAsConfigured) {
  auto config = client_config(server_);
  config.base_url += "/";
  auto client = make_client(config, db_);
  server_.enqueue(200, "");
  EXPECT_TRUE(client->check_connection());
  ASSERT_EQ(server_.request_count(), 1u);
  EXPECT_EQ(server_.requests()[0].target, "//api/time-terminal/status?user_id=1");
}

// make_client throws if creation fails, so the bad id is accepted there and shows only when a
// request is made. The count of 0 rules out a request with the header cut short or split in two.
TEST_P(ClientRequestTest, HeaderValueWithControlCharacterSendsNothing) {
  auto config = client_config(server_);
  config.terminal_id = "T-01\nX-Injected: 1";
  auto client = make_client(config, db_);
  EXPECT_FALSE(client->check_connection());
  EXPECT_TRUE(client->time_action("start", "42").ok());  // queued like an unreachable server
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_EQ(reader_.value("SELECT COUNT(*) FROM offline_entries WHERE synced = 0"), "1");
}

TEST(ApiClientConfig, TakesItsValuesFromTheSettingsAndAlwaysBoundsRequests) {
  config::Settings settings;
  settings.api.base_url = "https://time.example/";
  settings.api.api_key = "k";
  settings.terminal.id = "t";
  settings.api.timeout_seconds = 7;
  const auto config = api::ApiClientConfig::from_settings(settings);
  EXPECT_EQ(config.base_url, "https://time.example/");
  EXPECT_EQ(config.api_key, "k");
  EXPECT_EQ(config.terminal_id, "t");
  EXPECT_EQ(config.http.timeout, std::chrono::seconds(7));
  EXPECT_EQ(config.http.ca_file, "");  // the system's trust store
  EXPECT_TRUE(config.http.reuse_connections);

  settings.api.timeout_seconds = 0;  // libcurl would read 0 as "wait for ever"
  // Zero is raised to 1 ms, so a request still has a bound.
  EXPECT_EQ(api::ApiClientConfig::from_settings(settings).http.timeout, std::chrono::milliseconds(1));
  // In milliseconds this is a thousand times what 64 bits hold. The result must stay a large
  // positive time, here over a year, instead of wrapping round.
  settings.api.timeout_seconds = UINT64_MAX;
  EXPECT_GT(api::ApiClientConfig::from_settings(settings).http.timeout, std::chrono::hours(24 * 365));
}

INSTANTIATE_TEST_SUITE_P(Schemes, ClientRequestTest, testing::Values(Scheme::http, Scheme::https), scheme_name);

}  // namespace
}  // namespace api_test
