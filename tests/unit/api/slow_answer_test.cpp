// Answers whose body comes slowly: what goes by its status alone ends with the status, what needs
// the body waits for it.
#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include "api_test_support.h"
#include "core/owned_thread.h"

namespace api_test {
namespace {

using std::chrono::milliseconds;

constexpr const char* kIdentified = R"({"data":{"user":{"id":7,"name":"Anna"},"status":"running"}})";

// 100 KiB at 1 KiB/s: the body outlasts the request time-out ten times over.
Reply slow_answer(int status) {
  return Reply::generated(status, std::size_t{100} << 10).paced(128, milliseconds(125));
}

// The time the terminal promises for a request whose status decides, however slow the body.
constexpr milliseconds kPromised{1000};

milliseconds time_of(const std::function<void()>& call) {
  const auto start = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
}

class SlowAnswerTest : public ApiTest {
 protected:
  SlowAnswerTest() {
    // The production time-out, which a slow body would otherwise use up.
    client_ = make_client(client_config(server_, api::HttpOptions{}.timeout), db_);
  }
  void SetUp() override {
    ASSERT_TRUE(db_->save_user(42, "Anna").ok());
    ASSERT_TRUE(db_->set_user_status(42, "stopped").ok());
  }
  std::string cached_status() const { return reader_.value("SELECT status FROM users WHERE id = 42"); }
  std::vector<std::string> queue() const { return reader_.rows("SELECT action FROM offline_entries"); }

  // A bare HTTP client of the test server, for requests the API client does not make.
  core::Result<std::unique_ptr<api::HttpClient>> http_client() const {
    api::HttpOptions options;
    options.ca_file = server_.ca_file();
    return api::HttpClient::create(options);
  }

  // The last request went out on a connection of its own: none of the earlier ones was reused.
  void expect_last_on_a_new_connection() const {
    const auto requests = server_.requests();
    ASSERT_GE(requests.size(), 2u);
    for (std::size_t i = 0; i + 1 < requests.size(); ++i) {
      EXPECT_NE(requests[i].remote_port, requests.back().remote_port) << i;
    }
  }
};

// Every final status decides the check (2xx and 4xx reachable, others not), whatever its body.
TEST_P(SlowAnswerTest, StatusCheckEndsWithTheStatus) {
  const struct {
    Reply reply;
    bool reachable;
  } table[] = {
      {slow_answer(200), true},
      {slow_answer(200).in_chunks(), true},
      {slow_answer(404), true},
      {slow_answer(503), false},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(testing::Message() << row.reply.status << (row.reply.chunked ? " in chunks" : ""));
    server_.enqueue(row.reply);
    bool reachable = !row.reachable;
    const milliseconds took = time_of([&] { reachable = client_->check_connection(); });
    EXPECT_EQ(reachable, row.reachable);
    EXPECT_LT(took, kPromised);
    RecordProperty("check_ms_" + std::to_string(row.reply.status) + (row.reply.chunked ? "_chunked" : ""),
                   static_cast<int>(took.count()));
  }
  // The connections cut off mid-body are closed: the next request opens its own and reads its whole
  // answer, not the rest of a body.
  server_.enqueue(200, kIdentified);
  auto identified = client_->identify("nfc", "04A1B2C3");
  ASSERT_TRUE(identified.ok()) << identified.error().report();
  EXPECT_EQ(identified->user_name, "Anna");
  expect_last_on_a_new_connection();
}

// An accepted booking is booked by its status: not queued, so never booked twice by the replay.
TEST_P(SlowAnswerTest, AcceptedBookingEndsWithItsStatusAndIsNotQueued) {
  const Reply table[] = {slow_answer(200), slow_answer(201).in_chunks()};
  const char* actions[] = {"start", "pause"};
  const char* states[] = {"running", "paused"};
  for (std::size_t i = 0; i < std::size(table); ++i) {
    SCOPED_TRACE(actions[i]);
    server_.enqueue(table[i]);
    core::Status booked;
    const milliseconds took = time_of([&] { booked = client_->time_action(actions[i], "42"); });
    EXPECT_TRUE(booked.ok()) << booked.error().report();
    EXPECT_LT(took, kPromised);
    RecordProperty(std::string("booking_ms_") + actions[i], static_cast<int>(took.count()));
    EXPECT_TRUE(queue().empty());
    EXPECT_EQ(cached_status(), states[i]);
  }
  EXPECT_EQ(server_.request_count(), 2u);

  server_.enqueue(200, "{}");
  ASSERT_TRUE(client_->time_action("stop", "42").ok());
  EXPECT_TRUE(queue().empty());
  EXPECT_EQ(cached_status(), "stopped");
  EXPECT_EQ(server_.request_count(), 3u);
}

// A refused booking's reason is in its body: read to its end, however slowly it comes.
TEST_P(SlowAnswerTest, RefusedBookingWaitsForTheServersMessage) {
  const Reply refusal = Reply::json(400, R"({"success":false,"data":{"message":"Bereits eingestempelt"}})");
  for (const Reply& reply : {refusal.paced(8, milliseconds(25)), refusal.paced(8, milliseconds(25)).in_chunks()}) {
    SCOPED_TRACE(reply.chunked ? "in chunks" : "announced length");
    server_.enqueue(reply);
    const auto refused = client_->time_action("start", "42");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "Bereits eingestempelt");
    EXPECT_TRUE(queue().empty());
    EXPECT_EQ(cached_status(), "stopped");
  }
}

// "100 Continue" is not the status: the request sends its body after it, and the final answer's
// status decides.
TEST_P(SlowAnswerTest, InformationalAnswerIsNotTheStatus) {
  auto http = http_client();
  ASSERT_TRUE(http.ok()) << http.error().report();
  for (const auto decides : {api::StatusDecides::always, api::StatusDecides::on_success}) {
    SCOPED_TRACE(static_cast<int>(decides));
    server_.clear_requests();
    server_.enqueue(slow_answer(201));
    api::HttpRequest booking{api::HttpMethod::post,
                             server_.base_url() + "/api/time-terminal/start",
                             {{"content-type", "application/json"}, {"expect", "100-continue"}},
                             R"({"user_id":42})"};
    booking.send_once = true;
    booking.status_decides = decides;
    core::Result<api::HttpResponse> answer = core::AppError::msg("not sent");
    const milliseconds took = time_of([&] { answer = (*http)->send(booking); });
    ASSERT_TRUE(answer.ok()) << answer.error().report();
    EXPECT_EQ(answer->status, 201);
    EXPECT_EQ(answer->body, "");
    EXPECT_LT(took, kPromised);
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("expect"), "100-continue");
    EXPECT_EQ(requests[0].body, R"({"user_id":42})");
  }
}

// A request that reads its slow body is still ended by a stop of its thread, as "request stopped".
TEST_P(SlowAnswerTest, StopDuringASlowBodyThatIsReadStopsTheRequest) {
  auto http = http_client();
  ASSERT_TRUE(http.ok()) << http.error().report();
  for (const auto decides : {api::StatusDecides::no, api::StatusDecides::on_success}) {
    SCOPED_TRACE(static_cast<int>(decides));
    server_.clear_requests();
    server_.enqueue(slow_answer(400));
    api::HttpRequest request{api::HttpMethod::get, server_.base_url() + "/x", {}, std::nullopt};
    request.status_decides = decides;
    std::optional<core::Result<api::HttpResponse>> result;
    core::OwnedThread thread("request", [&](std::stop_token) { result.emplace((*http)->send(request)); });
    ASSERT_TRUE(server_.wait_for_requests(1, std::chrono::seconds(5)));
    EXPECT_TRUE(thread.stop(std::chrono::seconds(2)));
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->ok()) << "status " << (*result)->status;
    EXPECT_EQ(result->error().message(), "request stopped");
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, SlowAnswerTest, testing::Values(Scheme::http, Scheme::https), scheme_name);

}  // namespace
}  // namespace api_test
