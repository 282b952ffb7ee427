// How each endpoint maps the server's answers and failures to results.
#include <gtest/gtest.h>

#include "api_test_support.h"
#include "core/logging.h"

namespace api_test {
namespace {

constexpr const char* kTarget = "velko_time_terminal_client::api::client";
constexpr const char* kIdentified = R"({"data":{"user":{"id":7,"name":"Anna"},"status":"running"}})";

class ClientStatusTest : public ApiTest {};

// A 4xx still proves that a server is there and answering, so even 401 and 404 count as reachable;
// a redirect or a 5xx does not. The body is not JSON, which shows that the status alone decides.
TEST_P(ClientStatusTest, ConnectionCheckCountsEveryAnswerIn2xxAnd4xx) {
  const std::vector<std::pair<int, bool>> table = {{200, true}, {204, true}, {299, true}, {301, false}, {400, true},
                                                   {401, true}, {404, true}, {499, true}, {500, false}, {503, false}};
  for (const auto& [status, reachable] : table) {
    SCOPED_TRACE(status);
    server_.enqueue(status, "not read");
    EXPECT_EQ(client_->check_connection(), reachable);
  }
}

// The level is lowered first, so that the debug line is let through. The total of one line also
// covers creating the client, and rules out a warning beside the debug line.
TEST_P(ClientStatusTest, ConnectionCheckAgainstRefusedPortIsFalseWithOneDebugLine) {
  LogLevel debug(kTarget, spdlog::level::debug);
  core::log::Capture capture;
  auto config = client_config(server_);
  config.base_url = "http://127.0.0.1:" + std::to_string(fake_server::refused_port());
  auto client = make_client(config, db_);
  EXPECT_FALSE(client->check_connection());
  const auto lines = capture.messages(core::log::Level::debug, kTarget);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("Connection check failed: ")) << lines[0];
  EXPECT_EQ(capture.lines().size(), 1u);
}

// An error of "" and no error are different: the first expects a failure with an empty message,
// the second a success.
struct Expectation {
  int status;
  std::string body;
  std::optional<std::string> error;  // none: success expected
};

// Only 200 is a success: the same body with 201 is an error that quotes it. 401 and 404 have fixed
// texts. A 422 shows the top-level message; JSON with none there, or with null, gives an empty
// text, and a body that is not JSON gives "Validation error". The rest become "API Error" with
// status, reason and body, where the invalid byte FF turns into U+FFFD.
TEST_P(ClientStatusTest, IdentifyStatusTable) {
  const std::vector<Expectation> table = {
      {200, kIdentified, std::nullopt},
      {201, kIdentified, std::string("API Error 201 Created: ") + kIdentified},
      {400, "bad", "API Error 400 Bad Request: bad"},
      {401, "", "Authentifizierung fehlgeschlagen"},
      {404, "{}", "Mitarbeiter nicht gefunden"},
      {409, "dup", "API Error 409 Conflict: dup"},
      {422, R"({"message":"abc"})", "abc"},
      {422, R"({"data":{"message":"x"}})", ""},
      {422, R"({"message":null})", ""},
      {422, "not json", "Validation error"},
      {500, "oops \xff", "API Error 500 Internal Server Error: oops \xEF\xBF\xBD"},
      {599, "", "API Error 599 <unknown status code>: "},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.status);
    SCOPED_TRACE(row.body);
    server_.enqueue(row.status, row.body);
    auto result = client_->identify("nfc", "04A1B2C3");
    if (!row.error) {
      ASSERT_TRUE(result.ok()) << result.error().report();
      EXPECT_EQ(*result, (api::IdentifiedUser{"7", "Anna", "", "running"}));
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().message(), *row.error);
      EXPECT_TRUE(result.error().causes().empty());
    }
  }
}

// The extra field x is skipped, but work_time must have the right types even though its value is
// thrown away: the text "3" as its id fails the whole answer, and the cause names the field.
TEST_P(ClientStatusTest, IdentifyDiscardsWorkTimeButValidatesIt) {
  server_.enqueue(200, R"({"success":true,"data":{"user":{"id":7,"name":"A","x":1},"status":"paused",)"
                       R"("work_time":{"id":3,"started_at":"2024-01-01T08:00:00Z","total_time_ms":5}}})");
  auto ok = client_->identify("pin", "d");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->work_time, "");
  EXPECT_EQ(ok->status, "paused");

  server_.enqueue(200, R"({"data":{"user":{"id":7,"name":"A"},"status":"paused","work_time":{"id":"3"}}})");
  auto bad = client_->identify("pin", "d");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "Failed to parse identify response");
  ASSERT_EQ(bad.error().causes().size(), 1u);
  EXPECT_NE(bad.error().causes()[0].find("`id`"), std::string::npos) << bad.error().causes()[0];
}

// Each body goes to three endpoints, and each must fail under its own text. The fourth is
// well-formed but has no user for identify, and its auth_method_id is text where the enrolments
// need a number.
TEST_P(ClientStatusTest, UnreadableSuccessBodiesGiveAClearErrorPerEndpoint) {
  const std::vector<std::string> bodies = {
      R"({"data":{"user":{"id":7,"name":"A"},"status":"run)",  // truncated
      "",                                                      // empty
      "<html>busy</html>",                                     // not JSON
      R"({"data":{"message":"ok","auth_method_id":"5"}})",     // wrong type for the enrolments
      R"({"message":"no data"})",                              // no envelope
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body);
    server_.enqueue(200, body);
    auto identified = client_->identify("nfc", "1");
    ASSERT_FALSE(identified.ok());
    EXPECT_EQ(identified.error().message(), "Failed to parse identify response");
    EXPECT_FALSE(identified.error().causes().empty());

    // 201 is a success for the enrolments, so the body reaches the parser; for identify it would
    // end as an API error instead.
    server_.enqueue(201, body);
    auto nfc = client_->enroll_nfc(1, "AA");
    ASSERT_FALSE(nfc.ok());
    EXPECT_EQ(nfc.error().message(), "Failed to parse NFC enrollment response");

    server_.enqueue(200, body);
    auto finger = client_->enroll_fingerprint(1, 2);
    ASSERT_FALSE(finger.ok());
    EXPECT_EQ(finger.error().message(), "Failed to parse enrollment response");
  }
}

// Here a 400 carries its message inside data, unlike the top-level one of identify's 422. Data
// without a message gives an empty text, while a body without data falls back to "NFC enrollment
// failed". A 409 has a text of its own; a 422 is quoted as an API error.
TEST_P(ClientStatusTest, EnrollNfcStatusTable) {
  const std::string accepted = R"({"data":{"message":"ok","auth_method_id":5}})";
  const std::vector<Expectation> table = {
      {200, accepted, std::nullopt},
      {201, accepted, std::nullopt},
      {400, R"({"data":{"message":"Karte ungültig"}})", "Karte ungültig"},
      {400, R"({"data":{}})", ""},
      {400, R"({"message":"x"})", "NFC enrollment failed"},
      {401, "", "Authentifizierung fehlgeschlagen"},
      {404, "", "Benutzer nicht gefunden"},
      {409, "", "Diese NFC-Karte ist bereits registriert"},
      {422, "v", "API Error 422 Unprocessable Entity: v"},
      {500, "", "API Error 500 Internal Server Error: "},
  };
  core::log::Capture capture;
  for (const auto& row : table) {
    SCOPED_TRACE(row.status);
    server_.enqueue(row.status, row.body);
    auto result = client_->enroll_nfc(42, "04a1b2c3");
    if (!row.error) {
      ASSERT_TRUE(result.ok()) << result.error().report();
      EXPECT_EQ(result->message, "ok");
      EXPECT_EQ(result->auth_method_id, 5);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().message(), *row.error);
    }
  }
  // Exactly two lines for the two accepted rows: no failure logs at info, and the UID 04a1b2c3
  // appears only by its last four characters, in upper case.
  EXPECT_EQ(capture.messages(core::log::Level::info, kTarget),
            (std::vector<std::string>{"NFC card enrolled: \u2026B2C3 for user 42",
                                      "NFC card enrolled: \u2026B2C3 for user 42"}));
}

// Unlike in the NFC table, a 409 has no text of its own and is quoted as an API error, and the
// fallback for an unreadable 400 is "Enrollment failed".
TEST_P(ClientStatusTest, EnrollFingerprintStatusTable) {
  const std::string accepted = R"({"data":{"message":"ok","auth_method_id":6}})";
  const std::vector<Expectation> table = {
      {200, accepted, std::nullopt},
      {201, accepted, std::nullopt},
      {400, R"({"data":{"message":"Slot belegt"}})", "Slot belegt"},
      {400, R"({"data":{"message":null}})", ""},
      {400, "garbage", "Enrollment failed"},
      {401, "", "Authentifizierung fehlgeschlagen"},
      {404, "", "Benutzer nicht gefunden"},
      {409, "dup", "API Error 409 Conflict: dup"},
      {503, "", "API Error 503 Service Unavailable: "},
  };
  core::log::Capture capture;
  for (const auto& row : table) {
    SCOPED_TRACE(row.status);
    server_.enqueue(row.status, row.body);
    auto result = client_->enroll_fingerprint(42, 3);
    if (!row.error) {
      ASSERT_TRUE(result.ok()) << result.error().report();
      EXPECT_EQ(result->auth_method_id, 6);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().message(), *row.error);
    }
  }
  EXPECT_EQ(capture.messages(core::log::Level::info, kTarget).size(), 2u);
  EXPECT_TRUE(capture.contains("Fingerprint enrolled: slot 3 for user 42"));
}

// The status arrives before the body, so it still picks the branch, and the body then counts as
// unreadable. The 422 shows it: whole, this body gives "abc", but broken off it gives "Validation
// error". The 500 quotes nothing after its colon.
TEST_P(ClientStatusTest, AnswerWhoseBodyBreaksOffKeepsItsStatus) {
  server_.enqueue(Reply::truncated(200, "a body that is never read"));
  EXPECT_TRUE(client_->check_connection());

  server_.enqueue(Reply::truncated(200, kIdentified));
  auto identified = client_->identify("nfc", "1");
  ASSERT_FALSE(identified.ok());
  EXPECT_EQ(identified.error().message(), "Failed to parse identify response");

  server_.enqueue(Reply::truncated(422, R"({"message":"abc"})"));
  EXPECT_EQ(client_->identify("nfc", "1").error().message(), "Validation error");

  server_.enqueue(Reply::truncated(500, "stack trace"));
  EXPECT_EQ(client_->enroll_nfc(1, "AA").error().message(), "API Error 500 Internal Server Error: ");
}

// Every endpoint reads up to the sync's cap: a server may add to any answer what it adds to its
// users, and what a record does not read costs nothing.
TEST_P(ClientStatusTest, AnswerPastTheBodyCapIsARequestFailure) {
  const auto check = [](const core::AppError& error, const char* context, const char* cause) {
    EXPECT_EQ(error.message(), context);
    EXPECT_EQ(error.causes(), std::vector<std::string>{cause});
  };
  // The status is 200, so only the size can cause the failure, and one byte over the cap is the
  // least that must do so.
  server_.set_handler([](const auto&) { return Reply::generated(200, api::kMaxResponseBody + 1); });
  check(client_->sync_users().error(), "Failed to send sync request", "response body larger than 16 MiB");
  check(client_->identify("nfc", "1").error(), "Failed to send identify request", "response body larger than 16 MiB");
  check(client_->enroll_nfc(1, "A").error(), "Failed to send NFC enrollment request",
        "response body larger than 16 MiB");
  check(client_->enroll_fingerprint(1, 2).error(), "Failed to send fingerprint enrollment request",
        "response body larger than 16 MiB");
  // The status check reads no body: its status decides.
  EXPECT_TRUE(client_->check_connection());
}

// No answer came, so the message names the request and the single cause carries the transport's
// reason. time_action is absent because it queues its entry and reports success when the server
// cannot be reached.
TEST_P(ClientStatusTest, RequestFailuresCarryTheirContextText) {
  auto config = client_config(server_);
  config.base_url = "http://127.0.0.1:" + std::to_string(fake_server::refused_port());
  auto client = make_client(config, db_);
  const auto check = [](const core::AppError& error, const char* context) {
    EXPECT_EQ(error.message(), context);
    ASSERT_EQ(error.causes().size(), 1u);
    EXPECT_NE(error.causes()[0].find("onnect"), std::string::npos) << error.causes()[0];
  };
  check(client->identify("nfc", "1").error(), "Failed to send identify request");
  check(client->enroll_nfc(1, "A").error(), "Failed to send NFC enrollment request");
  check(client->enroll_fingerprint(1, 1).error(), "Failed to send fingerprint enrollment request");
  check(client->sync_users().error(), "Failed to send sync request");
}

// The redirect's target would answer with a valid user, so a client that followed it would succeed
// here and make two requests. Unfollowed, the 302 ends as an ordinary API error.
TEST_P(ClientStatusTest, RedirectIsAnAnswerNotFollowed) {
  const std::string elsewhere = server_.base_url() + "/elsewhere";
  server_.set_handler([&](const auto& request) {
    // A second request would mean the client followed the redirect.
    if (request.path == "/elsewhere") return Reply::json(200, kIdentified);
    Reply moved = Reply::json(302, "moved");
    moved.headers = {{"Location", elsewhere}};
    return moved;
  });
  auto result = client_->identify("nfc", "1");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "API Error 302 Found: moved");
  EXPECT_EQ(server_.request_count(), 1u);
}

// Takes the client through different endings: an error status, a reset connection, a refused port,
// a replay and a sync. The replay comes after the time actions, so that it can find entries they
// queued.
TEST_P(ClientStatusTest, ApiKeyNeverAppearsInALogLine) {
  // Both loggers go to trace before the capture starts, so that a key logged only at the lowest
  // level is caught too.
  LogLevel client_trace(kTarget, spdlog::level::trace);
  LogLevel database_trace("velko_time_terminal_client::storage::database", spdlog::level::trace);
  core::log::Capture capture;
  server_.enqueue(503, "");
  (void)client_->time_action("start", "1");
  server_.enqueue(Reply::reset());
  (void)client_->time_action("stop", "1");
  auto refused = client_config(server_);
  refused.base_url = "http://127.0.0.1:" + std::to_string(fake_server::refused_port());
  (void)make_client(refused, db_)->check_connection();
  client_->replay_offline_entries();
  (void)client_->sync_users();
  // With no line captured, the check for the key would pass without testing anything.
  ASSERT_FALSE(capture.lines().empty());
  EXPECT_FALSE(capture.contains(kApiKey));
}

INSTANTIATE_TEST_SUITE_P(Schemes, ClientStatusTest, testing::Values(Scheme::http, Scheme::https), scheme_name);

}  // namespace
}  // namespace api_test
