// TLS on new connections: a booking's fresh connection neither reads the trust store again nor
// negotiates a full handshake, and yet trusts nothing it would not trust on its first connection.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/http_client.h"
#include "support/fake_server/fake_server.h"
#include "support/temp_dir/temp_dir.h"

namespace {

using fake_server::FakeServer;
using fake_server::Reply;
using fake_server::Scheme;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Rewrites the bundle in place with the certificates of these servers.
void write_bundle(const std::filesystem::path& path, const std::vector<const FakeServer*>& trusted) {
  std::string pem;
  for (const FakeServer* server : trusted) pem += read_file(server->ca_file());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << pem;
}

// Counts the opens of one file, by anyone, through inotify.
class OpenCounter {
 public:
  explicit OpenCounter(const std::filesystem::path& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0 || inotify_add_watch(fd_, path.c_str(), IN_OPEN) < 0) ADD_FAILURE() << "inotify: " << path;
  }
  ~OpenCounter() {
    if (fd_ >= 0) close(fd_);
  }
  OpenCounter(const OpenCounter&) = delete;
  OpenCounter& operator=(const OpenCounter&) = delete;

  // The opens since the last call. Read after each request: the kernel merges equal events that
  // wait unread, so two opens in a row would show as one.
  int take() {
    int opens = 0;
    alignas(inotify_event) std::array<char, 4096> buffer{};
    for (;;) {
      const ssize_t got = read(fd_, buffer.data(), buffer.size());
      if (got <= 0) return opens;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
        if ((event->mask & IN_OPEN) != 0) ++opens;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  int fd_;
};

std::unique_ptr<api::HttpClient> make(const std::filesystem::path& ca_file) {
  api::HttpOptions options;
  options.ca_file = ca_file.string();
  options.timeout = std::chrono::seconds(5);
  auto client = api::HttpClient::create(options);
  EXPECT_TRUE(client.ok());
  return client.ok() ? std::move(*client) : nullptr;
}

// A time action as a tap sends it: sent once, on a connection of its own.
api::HttpRequest booking(const FakeServer& server) {
  api::HttpRequest request{
      api::HttpMethod::post, server.base_url() + "/api/time-terminal/start", {}, R"({"user_id":42})"};
  request.send_once = true;
  request.status_decides = api::StatusDecides::on_success;
  request.fresh_connection = true;
  return request;
}

std::string outcome(const core::Result<api::HttpResponse>& result) {
  return result.ok() ? "status " + std::to_string(result->status) : result.error().message();
}

// The store is read for the first connection only, however many fresh connections follow.
TEST(HttpClientTls, FreshConnectionsReadTheTrustStoreOnce) {
  FakeServer server(Scheme::https);
  server.set_handler([](const auto&) { return Reply::json(200, "{}"); });
  test_support::TempDir dir("tls-store");
  const auto bundle = dir / "ca.pem";
  write_bundle(bundle, {&server});
  auto client = make(bundle);
  ASSERT_NE(client, nullptr);

  OpenCounter opens(bundle);
  std::vector<int> per_booking;
  for (int i = 0; i < 5; ++i) {
    auto booked = client->send(booking(server));
    ASSERT_TRUE(booked.ok() && booked->status == 200) << outcome(booked);
    per_booking.push_back(opens.take());
  }
  EXPECT_EQ(per_booking, (std::vector<int>{1, 0, 0, 0, 0}));
  EXPECT_EQ(server.connection_count(), 5u);
}

// A fresh connection resumes the session of an earlier one, also when it runs on another handle
// than that one: here the first handle is held by a request the server stalls.
TEST(HttpClientTls, FreshConnectionsResumeTheSessionOnEveryHandle) {
  FakeServer server(Scheme::https);
  server.set_handler([](const fake_server::RecordedRequest& request) {
    return request.path == "/stall" ? Reply::stall() : Reply::json(200, "{}");
  });
  test_support::TempDir dir("tls-session");
  write_bundle(dir / "ca.pem", {&server});
  auto client = make(dir / "ca.pem");
  ASSERT_NE(client, nullptr);

  auto first = client->send(api::HttpRequest{api::HttpMethod::get, server.base_url() + "/x", {}, std::nullopt});
  ASSERT_TRUE(first.ok()) << outcome(first);
  std::jthread stalled([&] {
    (void)client->send(api::HttpRequest{api::HttpMethod::get, server.base_url() + "/stall", {}, std::nullopt});
  });
  ASSERT_TRUE(server.wait_for_requests(2, std::chrono::seconds(5)));
  auto beside = client->send(booking(server));
  EXPECT_TRUE(beside.ok()) << outcome(beside);
  server.release_stalled();
  stalled.join();
  auto after = client->send(booking(server));
  EXPECT_TRUE(after.ok()) << outcome(after);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_FALSE(requests[0].tls_resumed);  // the first connection's full handshake
  for (const std::size_t i : {2, 3}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i].method, "POST");
    EXPECT_TRUE(requests[i].tls_resumed);
  }
  EXPECT_EQ(server.connection_count(), 3u);
}

// Once a trusted server's store and session are cached, a fresh connection to a server the
// bundle does not vouch for is still refused before any request goes out.
TEST(HttpClientTls, ServerTheBundleDoesNotVouchForIsRefusedAfterATrustedOne) {
  struct Case {
    const char* name;
    const char* refused_with;
  };
  const Case cases[] = {
      {"untrusted certificate on another port", "SSL certificate problem: self-signed certificate"},
      {"untrusted certificate at the trusted server's address", "SSL certificate problem: self-signed certificate"},
      {"trusted certificate for another host name",
       "no alternative certificate subject name matches target host name '127.0.0.2'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    std::optional<FakeServer> trusted(std::in_place, Scheme::https);
    trusted->set_handler([](const auto&) { return Reply::json(200, "{}"); });
    FakeServer::Options other_options;
    other_options.scheme = Scheme::https;
    if (name.starts_with("trusted")) other_options.host = "127.0.0.2";
    std::optional<FakeServer> other;
    if (!name.ends_with("address")) other.emplace(other_options);

    test_support::TempDir dir("tls-refuse");
    const auto bundle = dir / "ca.pem";
    if (name.starts_with("trusted")) {
      write_bundle(bundle, {&*trusted, &*other});
    } else {
      write_bundle(bundle, {&*trusted});
    }
    auto client = make(bundle);
    ASSERT_NE(client, nullptr);
    for (int i = 0; i < 2; ++i) {
      auto booked = client->send(booking(*trusted));
      ASSERT_TRUE(booked.ok() && booked->status == 200) << outcome(booked);
    }
    ASSERT_TRUE(trusted->requests().back().tls_resumed);

    if (!other) {
      // Another server takes the trusted one's place: it cannot resume the session offered to it.
      other_options.port = trusted->port();
      trusted.reset();
      other.emplace(other_options);
    }
    auto refused = client->send(booking(*other));
    ASSERT_FALSE(refused.ok()) << outcome(refused);
    EXPECT_NE(refused.error().message().find(c.refused_with), std::string::npos) << refused.error().message();
    EXPECT_EQ(other->request_count(), 0u);
  }
}

// The bundle is rewritten while the client runs, as an update of the system's certificates does:
// the next new connection trusts what the file says now, a certificate taken out included, and
// resumes no session made under the old trust.
TEST(HttpClientTls, AChangedBundleTakesEffectOnTheNextConnection) {
  FakeServer first(Scheme::https);
  FakeServer second(Scheme::https);
  for (FakeServer* server : {&first, &second}) server->set_handler([](const auto&) { return Reply::json(200, "{}"); });
  test_support::TempDir dir("tls-change");
  const auto bundle = dir / "ca.pem";
  write_bundle(bundle, {&first});
  auto client = make(bundle);
  ASSERT_NE(client, nullptr);

  const auto books = [&](const FakeServer& server) {
    auto result = client->send(booking(server));
    return result.ok() && result->status == 200;
  };
  ASSERT_TRUE(books(first));
  EXPECT_FALSE(books(second));

  write_bundle(bundle, {&first, &second});
  EXPECT_TRUE(books(second));
  EXPECT_TRUE(books(second));
  EXPECT_TRUE(second.requests().back().tls_resumed);

  write_bundle(bundle, {&first});
  EXPECT_FALSE(books(second));
  EXPECT_EQ(second.request_count(), 2u);
  ASSERT_TRUE(books(first));
  EXPECT_FALSE(first.requests().back().tls_resumed);
}

}  // namespace
