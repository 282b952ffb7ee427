/*
 * Turns JSON response bodies into typed records in two stages. A compile-time schema for each
 * record tells json::parse_read which members to keep, then the read_record overloads copy those
 * members into the struct and check their types. The two body readers turn a json::ReadError
 * thrown while reading the parsed document into an error Result. The sync answer has its own path,
 * where a callback reads the users during the parse. A schema and its read_record must list the
 * same names: a member missing from the schema is skipped in the text, so the reader would find it
 * absent.
 */
#include "api/records.h"

#include <fmt/format.h>

#include "api/json_reader.h"

namespace api {
namespace {

using json::Json;
using json::Object;
using json::Schema;
using json::SchemaMember;

// What each record reads of its value: the members below, each by its own schema or kept whole.
// Every other member of an answer is skipped unread, however large.
template <typename Record>
struct Read;

// The primary template has no definition, so a record without a specialization does not compile.
// Each specialization has to stand before the ones that point to its schema.
template <>
struct Read<ErrorResponse> {
  static constexpr SchemaMember members[] = {{"message"}};
  static constexpr Schema schema{members};
};

template <>
struct Read<UserInfo> {
  static constexpr SchemaMember members[] = {{"id"}, {"name"}};
  static constexpr Schema schema{members};
};

template <>
struct Read<WorkTimeInfo> {
  static constexpr SchemaMember members[] = {
      {"id"}, {"started_at"}, {"paused_time_ms"}, {"ended_at"}, {"total_time_ms"}};
  static constexpr Schema schema{members};
};

template <>
struct Read<IdentifyResponseData> {
  // The schemas of user and work_time make the parser skip unlisted members inside those objects
  // too. status has no schema, so it is kept as it came and its type is checked only in
  // read_record.
  static constexpr SchemaMember members[] = {
      {"user", &Read<UserInfo>::schema}, {"status"}, {"work_time", &Read<WorkTimeInfo>::schema}};
  static constexpr Schema schema{members};
};

template <>
struct Read<SyncedAuthMethod> {
  static constexpr SchemaMember members[] = {{"id"}, {"type"}, {"identifier"}, {"name"}};
  static constexpr Schema schema{members};
};

template <>
struct Read<SyncedUser> {
  // Describes an array: no members of its own, and the pointer gives the schema for each element.
  // It must be declared before members, whose initializer takes its address.
  static constexpr Schema auth_methods{{}, &Read<SyncedAuthMethod>::schema};
  static constexpr SchemaMember members[] = {{"id"}, {"name"}, {"status"}, {"auth_methods", &auth_methods}};
  static constexpr Schema schema{members};
};

template <>
struct Read<SyncResponseData> {
  // Its users go to the sync's reader one by one.
  static constexpr Schema users{{}, &Read<SyncedUser>::schema, true};
  static constexpr SchemaMember members[] = {{"users", &users}, {"synced_at"}};
  static constexpr Schema schema{members};
};

template <>
struct Read<EnrollNfcResponseData> {
  static constexpr SchemaMember members[] = {{"message"}, {"auth_method_id"}};
  static constexpr Schema schema{members};
};

template <>
struct Read<EnrollFingerprintResponseData> {
  static constexpr SchemaMember members[] = {{"message"}, {"auth_method_id"}};
  static constexpr Schema schema{members};
};

// Serves every envelope, taking the schema of data from the wrapped record, so read_body treats an
// ApiResponse like a plain record.
template <typename Data>
struct Read<ApiResponse<Data>> {
  static constexpr SchemaMember members[] = {{"data", &Read<Data>::schema}};
  static constexpr Schema schema{members};
};

// Declared up front so the templates below see every overload.
void read_record(const Json& value, ErrorResponse& out);
void read_record(const Json& value, UserInfo& out);
void read_record(const Json& value, WorkTimeInfo& out);
void read_record(const Json& value, IdentifyResponseData& out);
void read_record(const Json& value, SyncedAuthMethod& out);
void read_record(const Json& value, SyncedUser& out);
void read_record(const Json& value, EnrollNfcResponseData& out);
void read_record(const Json& value, EnrollFingerprintResponseData& out);

void read_record(const Json& value, ErrorResponse& out) {
  const Object object(value, "ErrorResponse");
  // The message is optional, so the body {} still reads as a valid ErrorResponse without a
  // message.
  out.message = object.optional_text("message");
}

void read_record(const Json& value, UserInfo& out) {
  const Object object(value, "UserInfo");
  out.id = object.required_int("id");
  out.name = object.required_text("name");
}

void read_record(const Json& value, WorkTimeInfo& out) {
  const Object object(value, "WorkTimeInfo");
  out.id = object.required_int("id");
  out.started_at = object.optional_text("started_at");
  out.paused_time_ms = object.int_or("paused_time_ms", 0);
  out.ended_at = object.optional_text("ended_at");
  // Kept as an optional, unlike paused_time_ms, so that an absent total stays distinct from a
  // total of 0.
  out.total_time_ms = object.optional_int("total_time_ms");
}

void read_record(const Json& value, IdentifyResponseData& out) {
  const Object object(value, "IdentifyResponseData");
  read_record(object.required("user"), out.user);
  out.status = object.required_text("status");
  // work_time may be absent, but when it is there it must be valid: a missing id inside it throws,
  // and as nothing catches that before read_body, the whole answer is refused.
  if (const Json* work_time = object.optional("work_time")) {
    read_record(*work_time, out.work_time.emplace());
  }
}

void read_record(const Json& value, SyncedAuthMethod& out) {
  const Object object(value, "SyncedAuthMethod");
  out.id = object.required_int("id");
  out.type = object.required_text("type");
  out.identifier = object.required_text("identifier");
  out.name = object.optional_text("name");
}

// Replaces the contents of out with one record per element; an empty array gives an empty vector.
// The argument what only names the field in the error text. An element that cannot be read throws
// out of the loop and ends the read of the whole body.
template <typename Record>
void read_array(const Json& value, std::string_view what, std::vector<Record>& out) {
  if (!value.is_array()) {
    throw json::ReadError(fmt::format("invalid type for field `{}`: expected a sequence", what));
  }
  out.clear();
  out.reserve(value.size());
  for (const Json& element : value) read_record(element, out.emplace_back());
}

void read_record(const Json& value, SyncedUser& out) {
  const Object object(value, "SyncedUser");
  out.id = object.required_int("id");
  out.name = object.required_text("name");
  out.status = object.text_or("status", "stopped");
  // An employee without methods has to come with an empty array. The sync replaces the cached
  // methods with this list, so a missing member is refused rather than taken to mean none.
  read_array(object.required("auth_methods"), "auth_methods", out.auth_methods);
}

void read_record(const Json& value, EnrollNfcResponseData& out) {
  const Object object(value, "EnrollNfcResponseData");
  out.message = object.required_text("message");
  out.auth_method_id = object.required_int("auth_method_id");
}

void read_record(const Json& value, EnrollFingerprintResponseData& out) {
  const Object object(value, "EnrollFingerprintResponseData");
  out.message = object.required_text("message");
  out.auth_method_id = object.required_int("auth_method_id");
}

// The type of out.data selects the overload for the inner record. SyncResponseData has no such
// overload, which is why its envelope is read in read_sync_body.
template <typename Data>
void read_record(const Json& value, ApiResponse<Data>& out) {
  const Object object(value, "ApiResponse");
  read_record(object.required("data"), out.data);
}

// Errors arrive in two ways, as a failed Result from the parser and as a ReadError from
// read_record, and both leave here as a core::Result. Other exceptions, such as std::bad_alloc,
// pass through.
template <typename Record>
core::Result<Record> read_body(std::string_view body) {
  auto document = json::parse_read(body, Read<Record>::schema);
  if (!document) return std::move(document).error();
  try {
    Record record;
    read_record(*document, record);
    return record;
  } catch (const json::ReadError& e) {
    return core::AppError::msg(e.what());
  }
}

// The sync answer is read user by user as the text goes by, so that memory never holds its whole
// document; the records are bounded by count, as a hostile server could fill the whole body cap with
// the smallest valid users or methods.
core::Result<ApiResponse<SyncResponseData>> read_sync_body(std::string_view body) {
  // The sink fills these two locals while parse_read runs. It captures them by reference, so it
  // must not be kept beyond this call.
  std::vector<SyncedUser> users;
  std::size_t methods = 0;
  const json::ElementSink on_user = [&](const Json& element) {
    // Tested before the user is added, so 50,000 users pass and the next one is refused without
    // being read.
    if (users.size() == kMaxSyncedUsers) {
      throw json::ReadError(fmt::format("more than {} users in SyncResponseData", kMaxSyncedUsers));
    }
    read_record(element, users.emplace_back());
    methods += users.back().auth_methods.size();
    // The number of methods is known only once the user has been read, so this test comes after.
    // With 199,998 methods so far, a user with two more reaches 200,000 and passes, while one with
    // three is refused.
    if (methods > kMaxSyncedAuthMethods) {
      throw json::ReadError(fmt::format("more than {} auth methods in SyncResponseData", kMaxSyncedAuthMethods));
    }
  };
  auto document = json::parse_read(body, Read<ApiResponse<SyncResponseData>>::schema, &on_user);
  if (!document) return std::move(document).error();
  try {
    ApiResponse<SyncResponseData> record;
    const Object envelope(*document, "ApiResponse");
    // The envelope is taken apart by hand because the users already sit in the local vector. The
    // document is still needed to show that users was present as an array and to supply synced_at,
    // without which even a complete list of users is refused.
    const Object data(envelope.required("data"), "SyncResponseData");
    // Streamed above when it is a sequence; anything else stands here and is refused.
    if (!data.required("users").is_array()) {
      throw json::ReadError("invalid type for field `users`: expected a sequence");
    }
    record.data.users = std::move(users);
    record.data.synced_at = data.required_text("synced_at");
    return record;
  } catch (const json::ReadError& e) {
    return core::AppError::msg(e.what());
  }
}

}  // namespace

template <typename Data>
core::Result<ApiResponse<Data>> read_api_response(std::string_view body) {
  return read_body<ApiResponse<Data>>(body);
}

// Data is deduced from the return type. The general template would not compile for this record.
template <>
core::Result<ApiResponse<SyncResponseData>> read_api_response(std::string_view body) {
  return read_sync_body(body);
}

// The template is defined in this file only, so each Data that callers use needs a line here, or
// linking fails. The sync record is covered by the specialization above.
template core::Result<ApiResponse<ErrorResponse>> read_api_response(std::string_view);
template core::Result<ApiResponse<IdentifyResponseData>> read_api_response(std::string_view);
template core::Result<ApiResponse<EnrollNfcResponseData>> read_api_response(std::string_view);
template core::Result<ApiResponse<EnrollFingerprintResponseData>> read_api_response(std::string_view);

core::Result<ErrorResponse> read_error_response(std::string_view body) {
  return read_body<ErrorResponse>(body);
}

}  // namespace api
