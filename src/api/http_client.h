#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace api {

// The largest answer body any request reads; a request may set a smaller cap of its own. The sync's
// answer is the largest a terminal is made for: a full sync of 10,000 employees, each with a PIN, a
// card and a fingerprint, is about 9.3 MiB of JSON even with 64-character names written as \u
// escapes and 19-digit ids; 16 MiB leaves room for members a server adds or indentation, and while
// a body grows towards it in memory the old and the new room are held together for a moment: 24 MiB
// at most. The client reads every other answer up to the same cap: a server may add to any of them
// what it adds to its users (a photo), and what a record does not read is skipped unread.
inline constexpr std::size_t kMaxResponseBody = std::size_t{16} << 20;

// How the message of an answer refused for its size starts; the cap follows ("… 16 MiB").
inline constexpr std::string_view kBodyTooLarge = "response body larger than ";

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

// Which answers the caller decides by their status alone, without their body.
enum class StatusDecides {
  no,          // none: every answer is read to the end of its body
  on_success,  // a 2xx answer; any other is read for what the server wrote
  always,      // every answer
};

struct HttpRequest {
  HttpMethod method = HttpMethod::get;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  std::optional<std::string> body;                           // POST body, sent as is
  // Sent at most once. libcurl sends a request again on a new connection when a reused one closes
  // before any answer byte; a booking that the server read would then be booked twice. Such a
  // request's body cannot be rewound, so the request fails instead (it was not sent again).
  bool send_once = false;
  // An answer that its status decides ends with its final status (an informational 1xx answer
  // before it is not the status): it is returned with that status and an empty body, and its body
  // is not waited for. Only a body that arrives right behind the head (within milliseconds) is
  // still taken in and dropped, so that the connection stays for the next request; one cut off
  // closes its connection. Any other answer of such a request is read, and when its body is larger
  // than max_body, it too is returned with its status and an empty body.
  StatusDecides status_decides = StatusDecides::no;
  // The largest body read; reading stops past it (at most kMaxResponseBody).
  std::size_t max_body = kMaxResponseBody;
  // Sent on a new connection, never on a kept-alive one: a kept-alive connection may be closing at
  // the server's end just as the request goes out, and a request sent once then fails.
  bool fresh_connection = false;
};

struct HttpResponse {
  long status = 0;
  std::string body;  // raw bytes
};

// What the new connections of one client share in TLS (defined with the client).
struct TlsShare;

// A small libcurl client. Certificates are always verified, redirects are never followed, only
// http and https are spoken. Safe for concurrent use: every request borrows an idle easy handle
// (which keeps its live connections and its loaded trust store for the next request) or makes a
// new one. TLS sessions are resumed across all handles, so that a request on a new connection
// costs a short handshake; a change of the trust store file starts both afresh.
class HttpClient {
 public:
  static core::Result<std::unique_ptr<HttpClient>> create(HttpOptions options);

  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // A response with any status, or an error when none arrived (no connection, name resolution,
  // TLS, time-out, or a header value with a control character, which is refused before sending).
  // When the status arrived but the body broke off (closed, reset, timed out), the response has
  // that status and an empty body. An answer that the request lets its status decide has an empty
  // body too and ends with its status, without waiting for the body. A body larger than the
  // request's max_body ends the request with an error (unless the request lets the status decide);
  // reading stops there.
  // The error's message is the client's own text and never contains a header value.
  // A stop request on the calling thread's owner (core::this_thread_stop_token) aborts the request
  // at once; unless its status has decided it by then, the result is the error "request stopped".
  core::Result<HttpResponse> send(const HttpRequest& request) const;

  const HttpOptions& options() const { return options_; }

 private:
  explicit HttpClient(HttpOptions options);
  bool follow_trust_file() const;
  void* acquire_handle() const;
  void release_handle(void* handle) const;

  HttpOptions options_;
  std::string trust_file_;                 // the CA bundle new connections load; empty: libcurl's choice
  mutable std::mutex mutex_;               // guards idle_ and tls_ only, never held across a transfer
  mutable std::vector<void*> idle_;        // transfer handles (easy + multi) not in use
  mutable std::shared_ptr<TlsShare> tls_;  // for the trust file as it is now
};

}  // namespace api
