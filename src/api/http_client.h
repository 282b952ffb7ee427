#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"

namespace api {

struct HttpOptions {
  // Total time of one request: from the start of the connection until the body has been read.
  std::chrono::milliseconds timeout{std::chrono::seconds(10)};
  // PEM file of the certificates to trust instead of the system store. Empty in production; tests
  // point it at the certificate made for their loopback server.
  std::string ca_file;
  // Keep connections alive between requests. Off only to measure what reuse saves.
  bool reuse_connections = true;
};

enum class HttpMethod { get, post };

struct HttpRequest {
  HttpMethod method = HttpMethod::get;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  std::optional<std::string> body;                           // POST body, sent as is
};

struct HttpResponse {
  long status = 0;
  std::string body;  // raw bytes
};

// A small libcurl client. Certificates are always verified, redirects are never followed, only
// http and https are spoken. Safe for concurrent use: every request borrows an idle easy handle
// (which keeps its live connections for the next request) or makes a new one.
class HttpClient {
 public:
  static core::Result<std::unique_ptr<HttpClient>> create(HttpOptions options);

  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // A response with any status, or an error when none arrived (no connection, name resolution,
  // TLS, time-out, or a header value with a control character, which is refused before sending).
  // When the status arrived but the body broke off (closed, reset, timed out), the response has
  // that status and an empty body.
  // The error's message is the client's own text and never contains a header value.
  // A stop request on the calling thread's owner (core::this_thread_stop_token) aborts the request
  // at once; the result is then the error "request stopped".
  core::Result<HttpResponse> send(const HttpRequest& request) const;

  const HttpOptions& options() const { return options_; }

 private:
  explicit HttpClient(HttpOptions options);
  void* acquire_handle() const;
  void release_handle(void* handle) const;

  HttpOptions options_;
  mutable std::mutex mutex_;         // guards idle_ only, never held across a transfer
  mutable std::vector<void*> idle_;  // transfer handles (easy + multi) not in use
};

}  // namespace api
