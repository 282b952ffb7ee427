#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "api/http_client.h"
#include "api/records.h"
#include "config/settings.h"
#include "core/result.h"
#include "storage/database.h"

namespace api {

// The result of an identification (the offline paths build the same record from the cache).
struct IdentifiedUser {
  std::string user_id;  // decimal employee id, e.g. "42"
  std::string user_name;
  std::string work_time;  // always empty from the server
  std::string status;     // work state as the server sent it

  bool operator==(const IdentifiedUser&) const = default;
};

// What the client is built from; nothing changes after construction.
struct ApiClientConfig {
  std::string base_url;  // used exactly as configured: URL = base_url + endpoint path
  std::string terminal_id;
  std::string api_key;
  HttpOptions http;

  // `api.base_url`, `terminal.id`, `api.api_key` and `api.timeout_seconds`.
  static ApiClientConfig from_settings(const config::Settings& settings);
};

// The terminal's only way to the time-tracking server. Immutable and safe for concurrent use;
// shared by reference counting between the background tasks and the UI callbacks. Every
// operation blocks its calling thread for at most one request time-out.
class ApiClient {
 public:
  // Fails with "Failed to create HTTP client" when the HTTP client cannot be built.
  static core::Result<std::shared_ptr<ApiClient>> create(ApiClientConfig config,
                                                         std::shared_ptr<storage::Database> database);
  static core::Result<std::shared_ptr<ApiClient>> create(const config::Settings& settings,
                                                         std::shared_ptr<storage::Database> database);

  const std::string& base_url() const { return config_.base_url; }
  const std::string& terminal_id() const { return config_.terminal_id; }
  storage::Database& database() const { return *database_; }

  // True when the server answered GET /status?user_id=1 with 2xx or 4xx; never an error.
  bool check_connection() const;

  // `type` is "nfc", "pin" or "fingerprint"; fingerprint requests also carry the terminal id.
  core::Result<IdentifiedUser> identify(std::string_view type, std::string_view identifier) const;

  // Posts a time action ("start", "stop", "pause", "unpause"). Success when the server took it
  // and also when it was queued offline (any status but 2xx and 400, or no response); an error
  // for a 400, an invalid employee id, or an action that could neither be delivered nor queued.
  core::Status time_action(std::string_view action, std::string_view employee_id) const;

  // Refreshes the cache of employees and identification methods (full or incremental).
  core::Status sync_users() const;

  core::Result<EnrollNfcResponseData> enroll_nfc(std::int64_t user_id, std::string_view nfc_uid) const;
  core::Result<EnrollFingerprintResponseData> enroll_fingerprint(std::int64_t user_id, std::uint16_t slot_id) const;

  // One pass over the offline queue, oldest first; every outcome is logged. A stop request ends
  // the pass between two entries.
  void replay_offline_entries(std::stop_token stop = {}) const;

 private:
  ApiClient(ApiClientConfig config, std::unique_ptr<HttpClient> http, std::shared_ptr<storage::Database> database);

  HttpRequest get_request(std::string_view path_and_query) const;
  core::Result<HttpResponse> get(std::string_view path_and_query) const;
  HttpRequest json_post(std::string_view path, std::string body) const;
  core::Result<HttpResponse> post_json(std::string_view path, std::string body) const;
  // The request of a time action and of its replay. A tap's booking goes out on a new connection
  // (`fresh_connection`); a replay may take a kept-alive one, as a failed replay stays queued.
  core::Result<HttpResponse> post_time_action(std::string_view action, std::int64_t user_id,
                                              bool fresh_connection) const;

  // The error of a request that got no answer: `context` over `cause`. Where only the outer text is
  // logged, an answer refused for its size would read like a network failure, so each refusal is
  // also logged with its reason, naming the `answer`.
  static core::AppError send_failed(std::string context, std::string_view answer, const core::AppError& cause);
  // The error of an answer that does not read: `context` over `cause`, the reader's reason also
  // logged, masked as a server's text is (`uid`: the card the request named, if any).
  static core::AppError parse_failed(std::string context, std::string_view answer, const core::AppError& cause,
                                     std::string_view uid = {});

  const ApiClientConfig config_;
  const std::unique_ptr<HttpClient> http_;
  const std::shared_ptr<storage::Database> database_;
};

}  // namespace api
