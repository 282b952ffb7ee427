#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/temp_dir/temp_dir.h"

namespace httplib {
class Server;
}

namespace fake_server {

// One request as it reached the server.
struct RecordedRequest {
  std::string method;
  std::string target;                                        // path and query exactly as sent
  std::string path;                                          // decoded path
  std::string version;                                       // "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent
  std::string body;
  int remote_port = 0;  // tells the TCP connections apart
  // HTTPS: its connection resumed an earlier TLS session instead of a full handshake.
  bool tls_resumed = false;

  std::string request_line() const { return method + " " + target + " " + version; }
  // First header of that name (case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
};

// What the server does with one request.
enum class Fault {
  none,      // answer normally
  stall,     // hold the request until released or the server stops (past the client's time-out)
  reset,     // reset the TCP connection instead of answering
  truncate,  // send the status and headers, then close the connection halfway through the body
  drop,      // read the request, then close the connection without answering
};

struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  Fault fault = Fault::none;
  std::vector<std::pair<std::string, std::string>> headers;  // extra response headers, e.g. Location
  std::size_t generated_body = 0;  // when not 0: a body of that many bytes, made piece by piece
  // The generated body: the prefix, the unit as often as it fits, blanks, the suffix.
  std::string generated_prefix{};
  std::string generated_unit = "x";
  std::string generated_suffix{};
  bool chunked = false;  // a generated or paced body sent in chunks, its length never announced
  // A slow server: the body goes out `paced_bytes` at a time, each piece after `paced_interval`
  // (the status and headers at once). 0: as fast as the connection takes it.
  std::size_t paced_bytes = 0;
  std::chrono::milliseconds paced_interval{0};

  static Reply json(int status, std::string body) {
    return Reply{status, std::move(body), "application/json", Fault::none, {}};
  }
  static Reply text(int status, std::string body) {
    return Reply{status, std::move(body), "text/plain", Fault::none, {}};
  }
  static Reply stall() { return Reply{200, "", "application/json", Fault::stall, {}}; }
  static Reply reset() { return Reply{200, "", "application/json", Fault::reset, {}}; }
  static Reply truncated(int status, std::string body) {
    return Reply{status, std::move(body), "application/json", Fault::truncate, {}};
  }
  static Reply drop() { return Reply{200, "", "application/json", Fault::drop, {}}; }
  // A body of `bytes` bytes that the server never holds whole.
  static Reply generated(int status, std::size_t bytes) {
    return Reply{status, "", "application/json", Fault::none, {}, bytes};
  }
  // A generated body of exactly `bytes` bytes that repeats `unit`, e.g. {"data":{"users":[{},{},…]}}
  // as prefix `{"data":{"users":[{}`, unit `,{}` and suffix `]}}`.
  static Reply repeated(int status, std::string prefix, std::string unit, std::string suffix, std::size_t bytes) {
    Reply reply = generated(status, bytes);
    reply.generated_prefix = std::move(prefix);
    reply.generated_unit = std::move(unit);
    reply.generated_suffix = std::move(suffix);
    return reply;
  }
  // The same answer with its length never announced: sent in chunks.
  Reply in_chunks() const {
    Reply reply = *this;
    reply.chunked = true;
    return reply;
  }
  // The same answer with its body sent slowly: `bytes` at a time, one piece every `interval`.
  Reply paced(std::size_t bytes, std::chrono::milliseconds interval) const {
    Reply reply = *this;
    reply.paced_bytes = bytes;
    reply.paced_interval = interval;
    return reply;
  }
};

using Handler = std::function<Reply(const RecordedRequest&)>;

enum class Scheme { http, https };

// A real HTTP or HTTPS server on the loopback interface for tests, benchmarks and the
// development server. Records every request, answers from a script (a queue of replies, then a
// handler), counts accepted TCP connections and can stall, reset or send a body slowly on
// request. For HTTPS it makes a certificate for the run; clients trust it through ca_file() only.
class FakeServer {
 public:
  struct Options {
    Scheme scheme = Scheme::http;
    std::string host = "127.0.0.1";
    int port = 0;  // 0: any free port
    std::size_t threads = 8;
  };

  FakeServer();  // HTTP on a free loopback port
  explicit FakeServer(Scheme scheme);
  explicit FakeServer(Options options);
  ~FakeServer();  // releases stalled requests, stops and joins
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  Scheme scheme() const { return options_.scheme; }
  int port() const { return port_; }
  std::string base_url() const;
  // The certificate to trust for HTTPS; empty for HTTP.
  std::string ca_file() const;

  // Replies used in order, one per request; when none is left the handler answers.
  void enqueue(Reply reply);
  void enqueue(int status, std::string body) { enqueue(Reply::json(status, std::move(body))); }
  // Default: 404 with an empty body.
  void set_handler(Handler handler);

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  void clear_requests();
  // Blocks until at least `count` requests arrived; false after `timeout`.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;

  // TCP connections accepted so far.
  std::size_t connection_count() const;

  // Lets every stalled request go on (it then answers 200 with an empty body).
  void release_stalled();

 private:
  void handle(const void* request, void* response);

  Options options_;
  std::unique_ptr<httplib::Server> server_;
  std::optional<test_support::TempDir> temp_dir_;  // holds the certificate and key for https
  int port_ = 0;
  std::thread thread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<RecordedRequest> requests_;
  std::vector<Reply> script_;  // front is next
  std::size_t script_next_ = 0;
  Handler handler_;
  bool release_stalls_ = false;
  bool stopping_ = false;                                  // ends the waits of slow bodies
  std::shared_ptr<std::atomic<std::size_t>> connections_;  // shared with the server's task queue
};

// A loopback port on which nothing listens, so connecting is refused.
int refused_port();

}  // namespace fake_server
