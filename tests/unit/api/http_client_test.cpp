// The libcurl transport against the loopback server: TLS trust, time-out, faults, reuse.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "api/http_client.h"
#include "api/records.h"
#include "core/owned_thread.h"
#include "core/subprocess.h"
#include "support/fake_server/fake_server.h"
#include "support/fake_server/large_sync.h"

namespace {

using fake_server::FakeServer;
using fake_server::Reply;
using fake_server::Scheme;

api::HttpOptions options(std::string ca_file = "", bool reuse = true,
                         std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  api::HttpOptions out;
  out.ca_file = std::move(ca_file);
  out.reuse_connections = reuse;
  out.timeout = timeout;
  return out;
}

std::unique_ptr<api::HttpClient> make(api::HttpOptions options) {
  auto client = api::HttpClient::create(std::move(options));
  EXPECT_TRUE(client.ok());
  return std::move(*client);
}

api::HttpRequest get(const FakeServer& server, const std::string& path = "/x") {
  return api::HttpRequest{api::HttpMethod::get, server.base_url() + path, {}, std::nullopt};
}

// The failure text names what went wrong (libcurl's text for the transport's own failures).
::testing::AssertionResult fails_with(const core::Result<api::HttpResponse>& result, const std::string& part) {
  if (result.ok()) return ::testing::AssertionFailure() << "answered with status " << result->status;
  if (result.error().message().find(part) == std::string::npos) {
    return ::testing::AssertionFailure() << "\"" << result.error().message() << "\" does not name \"" << part << "\"";
  }
  return ::testing::AssertionSuccess();
}

TEST(HttpClient, HttpsRequiresATrustedCertificate) {
  FakeServer server(Scheme::https);
  server.set_handler([](const auto&) { return Reply::json(200, "ok"); });

  auto untrusting = make(options());  // the system store does not know the test certificate
  auto refused = untrusting->send(get(server));
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message().find("certificate"), std::string::npos) << refused.error().message();
  EXPECT_EQ(server.request_count(), 0u);

  auto trusting = make(options(server.ca_file()));
  auto accepted = trusting->send(get(server));
  ASSERT_TRUE(accepted.ok()) << accepted.error().message();
  EXPECT_EQ(accepted->status, 200);
  EXPECT_EQ(accepted->body, "ok");
}

TEST(HttpClient, HostNameMustMatchTheCertificate) {
  // The certificate names 127.0.0.1 and localhost, not 127.0.0.2.
  FakeServer::Options on_other_address;
  on_other_address.scheme = Scheme::https;
  on_other_address.host = "127.0.0.2";
  FakeServer other(on_other_address);
  auto client = make(options(other.ca_file()));
  auto result = client->send(get(other));
  EXPECT_TRUE(fails_with(result, "no alternative certificate subject name matches target host name '127.0.0.2'"));
  EXPECT_EQ(other.request_count(), 0u);
}

TEST(HttpClient, TimeOutCoversTheWholeRequest) {
  FakeServer server;
  server.enqueue(Reply::stall());
  auto client = make(options("", true, std::chrono::milliseconds(300)));
  const auto start = std::chrono::steady_clock::now();
  auto result = client->send(get(server));
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().message().find("imeout"), std::string::npos) << result.error().message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// A request on an owned thread whose stop is asked for while the server says nothing (or before it
// starts) ends at once, long before its time-out, as "request stopped".
TEST(HttpClient, AStopOfTheOwningThreadAbortsTheRequest) {
  for (const bool stop_first : {false, true}) {
    SCOPED_TRACE(stop_first ? "stopped before" : "stopped while waiting");
    FakeServer server;
    server.set_handler([](const auto&) { return Reply::stall(); });
    auto client = make(options("", true, std::chrono::seconds(30)));
    std::optional<core::Result<api::HttpResponse>> result;
    std::atomic<bool> stop_seen{false};
    core::OwnedThread thread("request", [&](std::stop_token stop) {
      if (stop_first) {
        while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      stop_seen = stop.stop_requested();
      result.emplace(client->send(get(server)));
    });
    if (!stop_first) {
      ASSERT_TRUE(server.wait_for_requests(1, std::chrono::seconds(5)));
    }
    const auto stopping = std::chrono::steady_clock::now();
    EXPECT_TRUE(thread.stop(std::chrono::seconds(2)));
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(2));
    EXPECT_EQ(stop_seen.load(), stop_first);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(fails_with(*result, "request stopped"));
    server.release_stalled();
  }
}

TEST(HttpClient, ResetAndRefusalAreRequestFailures) {
  FakeServer server;
  server.enqueue(Reply::reset());
  auto client = make(options());
  auto reset = client->send(get(server));
  EXPECT_TRUE(fails_with(reset, "Failure when receiving data from the peer"));
  EXPECT_EQ(server.request_count(), 1u);

  api::HttpRequest refused{
      api::HttpMethod::get, "http://127.0.0.1:" + std::to_string(fake_server::refused_port()) + "/", {}, {}};
  auto result = client->send(refused);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().message().find("onnect"), std::string::npos) << result.error().message();
}

// A handle keeps nothing of its previous answer: a failure after a 200 on the same handle is
// still a failure, not that 200 again.
TEST(HttpClient, FailureAfterAnAnswerIsNotMistakenForIt) {
  FakeServer server;
  server.enqueue(Reply::json(200, "ok"));
  server.enqueue(Reply::stall());
  server.enqueue(Reply::reset());
  // Short enough for the stall to end the test soon, long enough that a reset or refusal on a
  // loaded machine still arrives before it.
  auto client = make(options("", true, std::chrono::seconds(2)));
  auto answered = client->send(get(server));
  ASSERT_TRUE(answered.ok());
  EXPECT_EQ(answered->status, 200);
  EXPECT_TRUE(fails_with(client->send(get(server)), "Timeout was reached"));
  EXPECT_TRUE(fails_with(client->send(get(server)), "Failure when receiving data from the peer"));
  api::HttpRequest refused{
      api::HttpMethod::get, "http://127.0.0.1:" + std::to_string(fake_server::refused_port()) + "/", {}, {}};
  EXPECT_TRUE(fails_with(client->send(refused), "Couldn't connect to server"));
}

TEST(HttpClient, BodyThatBreaksOffLeavesTheStatusAndAnEmptyBody) {
  FakeServer server;
  server.enqueue(Reply::truncated(201, "half of this arrives"));
  auto client = make(options());
  auto result = client->send(get(server));
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(result->status, 201);
  EXPECT_EQ(result->body, "");
}

// The body is read up to a fixed cap; past it the request ends with an error however much more the
// server sends. A booking's request may let its status decide instead.
TEST(HttpClient, BodyLargerThanTheCapEndsTheRequest) {
  FakeServer server;
  auto client = make(options("", true, std::chrono::seconds(60)));
  server.enqueue(Reply::generated(200, api::kMaxResponseBody));
  auto at_cap = client->send(get(server));
  ASSERT_TRUE(at_cap.ok()) << at_cap.error().message();
  EXPECT_EQ(at_cap->body.size(), api::kMaxResponseBody);

  for (const int status : {200, 404}) {
    SCOPED_TRACE(status);
    server.enqueue(Reply::generated(status, api::kMaxResponseBody + 1));
    EXPECT_TRUE(fails_with(client->send(get(server)), "response body larger than 16 MiB"));

    server.enqueue(Reply::generated(status, api::kMaxResponseBody + 1));
    api::HttpRequest booking = get(server);
    booking.status_decides = api::StatusDecides::on_success;
    auto decided = client->send(booking);
    ASSERT_TRUE(decided.ok()) << decided.error().message();
    EXPECT_EQ(decided->status, status);
    EXPECT_EQ(decided->body, "");
  }
}

// The cap's figure: a full sync of 10,000 employees with every method, long names written as \u
// escapes, arrives whole and reads as a sync answer.
TEST(HttpClient, SyncOfTenThousandEmployeesWithEveryMethodFitsUnderTheCap) {
  const std::string body = fake_server::full_sync_answer(10'000);
  RecordProperty("sync_body_bytes", static_cast<int>(body.size()));
  EXPECT_LT(body.size() * 3 / 2, api::kMaxResponseBody);

  FakeServer server;
  server.enqueue(Reply::json(200, body));
  auto client = make(options("", true, std::chrono::seconds(60)));
  auto result = client->send(get(server, "/api/time-terminal/sync"));
  ASSERT_TRUE(result.ok()) << result.error().message();
  ASSERT_EQ(result->body, body);
  auto sync = api::read_api_response<api::SyncResponseData>(result->body);
  ASSERT_TRUE(sync.ok()) << sync.error().report();
  EXPECT_EQ(sync->data.users.size(), 10'000u);
  EXPECT_EQ(sync->data.users.back().auth_methods.size(), 3u);
}

// A request's own cap is smaller than the general one: reading stops there.
TEST(HttpClient, ARequestsOwnCapEndsItEarlier) {
  FakeServer server;
  auto client = make(options());
  constexpr std::size_t kCap = std::size_t{64} << 10;
  for (const std::size_t bytes : {kCap, kCap + 1, std::size_t{31} << 20}) {
    SCOPED_TRACE(bytes);
    server.enqueue(Reply::generated(200, bytes));
    api::HttpRequest request = get(server);
    request.max_body = kCap;
    auto result = client->send(request);
    if (bytes <= kCap) {
      ASSERT_TRUE(result.ok()) << result.error().message();
      EXPECT_EQ(result->body.size(), bytes);
    } else {
      EXPECT_TRUE(fails_with(result, "response body larger than 64 KiB"));
    }
  }
}

// A 100 MiB answer, fetched by a process of its own so that neither this test nor its server counts:
// the request ends with the cap's error and the memory stays far below the body's size.
TEST(HttpClient, HundredMebibyteAnswerEndsAtTheCapWithFlatMemory) {
  FakeServer server;
  server.enqueue(Reply::generated(200, std::size_t{100} << 20));
  auto run = core::Subprocess::run({HTTP_BODY_PROBE, server.base_url() + "/api/time-terminal/sync"});
  ASSERT_TRUE(run.ok()) << run.error().message();
  ASSERT_TRUE(run->success()) << run->err;
  EXPECT_NE(run->out.find("error: response body larger than 16 MiB\n"), std::string::npos) << run->out;
  const std::string marker = "peak resident KiB: ";
  const auto at = run->out.find(marker);
  ASSERT_NE(at, std::string::npos) << run->out;
  const long peak_kib = std::stol(run->out.substr(at + marker.size()));
  RecordProperty("peak_resident_kib", static_cast<int>(peak_kib));
#ifndef __SANITIZE_ADDRESS__
  // Under AddressSanitizer the figure is the sanitizer's (shadow memory, freed blocks held back).
  EXPECT_LT(peak_kib * 1024, 100'000'000L);
#endif
}

// libcurl sends a request again on a new connection when a reused one closes before any answer
// byte. The server below reads the request and drops the kept-alive connection: a plain POST
// reaches it twice, one sent once reaches it once and fails.
TEST(HttpClient, RequestSentOnceIsNeverResentWhenItsConnectionDrops) {
  for (const bool once : {false, true}) {
    SCOPED_TRACE(once);
    FakeServer server;
    server.enqueue(Reply::json(200, "{}"));
    server.enqueue(Reply::drop());
    server.enqueue(Reply::json(200, "{}"));
    auto client = make(options());
    api::HttpRequest post{
        api::HttpMethod::post, server.base_url() + "/api/time-terminal/start", {}, R"({"user_id":42})"};
    post.send_once = once;
    ASSERT_TRUE(client->send(post).ok());
    auto result = client->send(post);
    if (once) {
      EXPECT_TRUE(fails_with(result, "connection closed before an answer; the request is not sent again"));
      EXPECT_EQ(server.request_count(), 2u);
    } else {
      EXPECT_TRUE(result.ok());
      EXPECT_EQ(server.request_count(), 3u);
    }
    const auto requests = server.requests();
    for (const auto& request : requests) EXPECT_EQ(request.body, R"({"user_id":42})");
    // The drop met the connection the first request left open.
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[1].remote_port, requests[0].remote_port);
  }
}

// A request on a fresh connection never meets a kept-alive connection that the server may be
// closing; it opens one of its own, kept for later requests. A drop there still means one POST.
TEST(HttpClient, FreshConnectionRequestOpensItsOwnConnectionAndIsSentOnce) {
  FakeServer server;
  server.enqueue(Reply::json(200, "{}"));
  server.enqueue(Reply::json(200, "{}"));
  server.enqueue(Reply::json(200, "{}"));
  server.enqueue(Reply::drop());
  server.set_handler([](const auto&) { return Reply::json(200, "{}"); });
  auto client = make(options());
  api::HttpRequest booking{
      api::HttpMethod::post, server.base_url() + "/api/time-terminal/start", {}, R"({"user_id":42})"};
  booking.send_once = true;
  booking.fresh_connection = true;

  ASSERT_TRUE(client->send(get(server)).ok());
  ASSERT_TRUE(client->send(booking).ok());
  ASSERT_TRUE(client->send(get(server)).ok());  // reuses a kept connection
  EXPECT_EQ(server.connection_count(), 2u);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(requests[1].remote_port, requests[0].remote_port);

  // Read, then dropped without an answer: failed, and never sent again.
  EXPECT_FALSE(client->send(booking).ok());
  requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[3].method, "POST");
  EXPECT_EQ(server.connection_count(), 3u);
  ASSERT_TRUE(client->send(get(server)).ok());
  EXPECT_EQ(server.request_count(), 5u);
}

TEST(HttpClient, OnlyHttpAndHttpsAreSpoken) {
  auto client = make(options());
  auto result = client->send(api::HttpRequest{api::HttpMethod::get, "file:///etc/passwd", {}, {}});
  EXPECT_TRUE(fails_with(result, "Unsupported protocol"));
}

TEST(HttpClient, ConnectionsAreReusedUnlessSwitchedOff) {
  for (const Scheme scheme : {Scheme::http, Scheme::https}) {
    FakeServer server(scheme);
    server.set_handler([](const auto&) { return Reply::json(200, "{}"); });
    {
      auto reusing = make(options(server.ca_file()));
      for (int i = 0; i < 20; ++i) ASSERT_TRUE(reusing->send(get(server)).ok());
    }
    EXPECT_EQ(server.connection_count(), 1u);
    {
      auto fresh = make(options(server.ca_file(), false));
      for (int i = 0; i < 5; ++i) ASSERT_TRUE(fresh->send(get(server)).ok());
    }
    EXPECT_EQ(server.connection_count(), 6u);
  }
}

TEST(HttpClient, ConcurrentRequestsEachGetTheirAnswer) {
  FakeServer server;
  server.set_handler([](const fake_server::RecordedRequest& r) { return Reply::text(200, r.path); });
  auto client = make(options());
  std::vector<std::jthread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        const std::string path = "/t" + std::to_string(t) + "/" + std::to_string(i);
        auto result = client->send(get(server, path));
        if (result.ok() && result->body == path) ++good;
      }
    });
  }
  threads.clear();
  EXPECT_EQ(good.load(), 100);
  EXPECT_LE(server.connection_count(), 4u);
}

TEST(HttpClient, ControlCharacterInAHeaderValueIsRefusedBeforeSending) {
  FakeServer server;
  auto client = make(options());
  const std::vector<std::string> values = {"a\nb", "a\rb", std::string("a\0b", 3), "a\x7f", "\x1b"};
  for (const auto& value : values) {
    api::HttpRequest request = get(server);
    request.headers = {{"x-terminal-id", value}};
    EXPECT_TRUE(fails_with(client->send(request), "invalid value for header `x-terminal-id`: control character"));
  }
  api::HttpRequest tab = get(server);
  tab.headers = {{"x-terminal-id", "a\tb"}};
  EXPECT_TRUE(client->send(tab).ok());
  EXPECT_EQ(server.request_count(), 1u);
}

}  // namespace
