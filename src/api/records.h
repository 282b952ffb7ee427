#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

// The JSON records the server sends. Readers refuse anything but exactly one JSON value (white
// space may follow), repeated listed members, missing required members, wrong types, integers
// with fraction or exponent or outside the signed 64-bit range, and null where not optional.
namespace api {

struct ErrorResponse {
  std::optional<std::string> message;
};

struct UserInfo {
  std::int64_t id = 0;
  std::string name;
};

// Validated when present and then not used.
struct WorkTimeInfo {
  std::int64_t id = 0;
  std::optional<std::string> started_at;
  std::int64_t paused_time_ms = 0;  // missing gives 0; null is refused
  std::optional<std::string> ended_at;
  std::optional<std::int64_t> total_time_ms;
};

struct IdentifyResponseData {
  UserInfo user;
  std::string status;
  std::optional<WorkTimeInfo> work_time;
};

struct SyncedAuthMethod {
  std::int64_t id = 0;
  std::string type;
  std::string identifier;
  std::optional<std::string> name;
};

struct SyncedUser {
  std::int64_t id = 0;
  std::string name;
  std::string status = "stopped";  // missing gives "stopped"; null is refused
  std::vector<SyncedAuthMethod> auth_methods;
};

// The most a sync answer may list: five times the 10,000 employees a terminal is made for, and
// on average four methods each for that many.
inline constexpr std::size_t kMaxSyncedUsers = 50'000;
inline constexpr std::size_t kMaxSyncedAuthMethods = 200'000;

struct SyncResponseData {
  std::vector<SyncedUser> users;
  std::string synced_at;
};

struct EnrollNfcResponseData {
  std::string message;
  std::int64_t auth_method_id = 0;
};

struct EnrollFingerprintResponseData {
  std::string message;
  std::int64_t auth_method_id = 0;
};

// The envelope of every successful answer and of the 400 answers; other members are skipped.
template <typename Data>
struct ApiResponse {
  Data data;
};

// Readers of a whole response body. Instantiated for the five `data` records above; the sync
// answer is read without its whole document in memory.
template <typename Data>
core::Result<ApiResponse<Data>> read_api_response(std::string_view body);

template <>
core::Result<ApiResponse<SyncResponseData>> read_api_response(std::string_view body);

// A top-level `{"message":..}` body (the 422 answer of an identification).
core::Result<ErrorResponse> read_error_response(std::string_view body);

}  // namespace api
