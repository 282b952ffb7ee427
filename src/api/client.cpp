/*
 * Turns calls from the terminal into HTTP requests and their answers into typed results or errors.
 * Request builders put the base URL, the authorization and the terminal id on each request, the
 * HTTP client sends it, and the calling method decides by status whether the body is parsed,
 * quoted or ignored. Errors that quote the server carry two texts, one for the screen and one for
 * the log, so that identifiers are masked where they need to be. A time action also involves the
 * database: a booking that is not delivered goes into the offline queue, and the cached work state
 * changes only after the booking was accepted or queued.
 */
#include "api/client.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "api/body_excerpt.h"
#include "api/client_log.h"
#include "api/employee_id.h"
#include "api/http_status.h"
#include "api/json_writer.h"
#include "api/url_encoding.h"
#include "api/uuid.h"
#include "core/identifier_mask.h"
#include "core/thread_stop.h"

namespace api {
namespace {

constexpr std::string_view kApiPath = "/api/time-terminal";

// No UID is passed on, so only what looks like an identifier run is masked here; a time action
// names a user and no card.
std::string body_text(const HttpResponse& response) {
  return body_excerpt(response.body);
}

// The body is masked on the screen too: it may be anything, such as every employee's identifiers.
// `uid` is the card the request named, if any.
core::AppError api_error(const HttpResponse& response, std::string_view uid = {}) {
  const std::string status = status_text(response.status);
  // The first text is the one shown, cut with a bare ellipsis; the second goes to the log and adds
  // the body's full size when cut.
  return core::AppError::with_log_text(fmt::format("API Error {}: {}", status, shown_body_excerpt(response.body, uid)),
                                       fmt::format("API Error {}: {}", status, body_excerpt(response.body, uid)));
}

// A message the server wrote for the person at the terminal: shown as written, logged masked.
core::AppError server_message_error(std::string_view message, std::string_view uid) {
  return core::AppError::with_log_text(message_head(message), logged_message(message, uid));
}

// The `data.message` of a 400 answer: empty when absent, `unreadable` when the body is no such
// envelope.
core::AppError bad_request_error(const HttpResponse& response, std::string_view unreadable, std::string_view uid = {}) {
  auto parsed = read_api_response<ErrorResponse>(response.body);
  // The fallback stands only for a body that does not parse. A body that parses but has no message
  // gives an error with an empty text instead, so the two cases stay distinguishable.
  if (!parsed) return core::AppError::msg(std::string(unreadable));
  return server_message_error(parsed->data.message.value_or(""), uid);
}

// The work state that follows a time action.
std::string_view state_after(std::string_view action) {
  if (action == "start" || action == "unpause") return "running";
  if (action == "pause") return "paused";
  // Reached by "stop" and by any action not named above, so a new action needs its own case here
  // or the user is stored as stopped.
  return "stopped";
}

std::string upper_case(std::string_view text) {
  std::string out(text);
  // The lambda takes unsigned char because std::toupper is undefined for negative values, which a
  // plain char above 0x7F may have.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

}  // namespace

ApiClientConfig ApiClientConfig::from_settings(const config::Settings& settings) {
  ApiClientConfig config;
  config.base_url = settings.api.base_url;
  config.terminal_id = settings.terminal.id;
  config.api_key = settings.api.api_key;
  // libcurl reads 0 as "no time-out"; a configured 0 must still bound every request.
  constexpr std::uint64_t kMaxSeconds = std::numeric_limits<std::int64_t>::max() / 1000;
  // The limit keeps the multiplication by 1000 below within a signed 64-bit number: at most
  // 9223372036854775 seconds become 9223372036854775000 ms, just under the maximum. It also makes
  // the cast to a signed type lossless.
  const std::uint64_t seconds = std::min(settings.api.timeout_seconds, kMaxSeconds);
  // Seconds become milliseconds, so 30 gives 30000 ms, while 0 gives 1 ms, the shortest limit that
  // still is one.
  config.http.timeout = seconds == 0 ? std::chrono::milliseconds(1)
                                     : std::chrono::milliseconds(static_cast<std::int64_t>(seconds) * 1000);
  return config;
}

ApiClient::ApiClient(ApiClientConfig config, std::unique_ptr<HttpClient> http,
                     std::shared_ptr<storage::Database> database)
    : config_(std::move(config)), http_(std::move(http)), database_(std::move(database)) {}

core::Result<std::shared_ptr<ApiClient>> ApiClient::create(ApiClientConfig config,
                                                           std::shared_ptr<storage::Database> database) {
  // This must come before `config` is moved into the client, as it reads the HTTP options from it.
  auto http = HttpClient::create(config.http);
  if (!http) return std::move(http).error();
  // Plain `new` is used because the constructor is private, which std::make_shared could not call.
  return std::shared_ptr<ApiClient>(new ApiClient(std::move(config), std::move(*http), std::move(database)));
}

core::Result<std::shared_ptr<ApiClient>> ApiClient::create(const config::Settings& settings,
                                                           std::shared_ptr<storage::Database> database) {
  return create(ApiClientConfig::from_settings(settings), std::move(database));
}

core::AppError ApiClient::send_failed(std::string context, std::string_view answer, const core::AppError& cause) {
  // A refusal for size is recognised by the prefix of its message alone; what follows the prefix
  // is the limit that the warning prints. Changing the wording where the message is built must
  // keep that order.
  if (const std::string_view message = cause.message(); message.starts_with(kBodyTooLarge)) {
    client_log()->warn("{} answer larger than {} refused", answer, message.substr(kBodyTooLarge.size()));
  }
  return core::AppError::wrap(std::move(context), cause);
}

core::AppError ApiClient::parse_failed(std::string context, std::string_view answer, const core::AppError& cause,
                                       std::string_view uid) {
  client_log()->warn("{} answer refused: {}", answer, logged_message(cause.message(), uid));
  return core::AppError::wrap(std::move(context), cause);
}

// The path is appended to the base URL with no separator or encoding added, so it has to bring its
// own leading slash and be encoded already.
HttpRequest ApiClient::get_request(std::string_view path_and_query) const {
  HttpRequest request;
  request.method = HttpMethod::get;
  request.url = config_.base_url + std::string(path_and_query);
  request.headers = {{"authorization", "Bearer " + config_.api_key}, {"x-terminal-id", config_.terminal_id}};
  return request;
}

core::Result<HttpResponse> ApiClient::get(std::string_view path_and_query) const {
  return http_->send(get_request(path_and_query));
}

// Builds the request without sending it, so that post_time_action can still set its delivery
// options before the send.
HttpRequest ApiClient::json_post(std::string_view path, std::string body) const {
  HttpRequest request;
  request.method = HttpMethod::post;
  request.url = config_.base_url + std::string(path);
  request.headers = {{"authorization", "Bearer " + config_.api_key},
                     {"x-terminal-id", config_.terminal_id},
                     {"content-type", "application/json"}};
  request.body = std::move(body);
  return request;
}

core::Result<HttpResponse> ApiClient::post_json(std::string_view path, std::string body) const {
  return http_->send(json_post(path, std::move(body)));
}

// The action goes into the path and the user into the body: "start" for user 42 is posted to
// /api/time-terminal/start.
core::Result<HttpResponse> ApiClient::post_time_action(std::string_view action, std::int64_t user_id,
                                                       bool fresh_connection) const {
  JsonObjectWriter writer;
  write_user_id_field(writer, user_id);
  // The action comes back from the database on replay: it may only ever be one path segment.
  HttpRequest request =
      json_post(fmt::format("{}/{}", kApiPath, encode_path_segment(action)), std::move(writer).finish());
  // One tap is one booking: never re-sent by libcurl, and once the server has answered its status
  // decides, whatever came after it. An accepted booking is not held up by its body; a refused
  // one is read for the reason the server gives.
  request.send_once = true;
  request.status_decides = StatusDecides::on_success;
  request.fresh_connection = fresh_connection;
  return http_->send(request);
}

bool ApiClient::check_connection() const {
  // Only the status counts: the check ends with it, and its body is not read or waited for.
  HttpRequest request = get_request(fmt::format("{}/status?user_id=1", kApiPath));
  request.status_decides = StatusDecides::always;
  auto response = http_->send(request);
  if (!response) {
    client_log()->debug("Connection check failed: {}", response.error().plain());
    return false;
  }
  const long status = response->status;
  // A 4xx counts as connected because the server did answer, even if it refused the key or does
  // not know user 1. A 5xx, a redirect status or no response at all counts as not connected.
  return (status >= 200 && status <= 299) || (status >= 400 && status <= 499);
}

core::Result<IdentifiedUser> ApiClient::identify(std::string_view type, std::string_view identifier) const {
  JsonObjectWriter writer;
  writer.text("type", type).text("identifier", identifier);
  // A fingerprint identifier is sent together with this terminal's id, as enroll_fingerprint also
  // does with the slot number.
  if (type == "fingerprint") writer.text("terminal_id", config_.terminal_id);
  auto response = post_json(fmt::format("{}/identify", kApiPath), std::move(writer).finish());
  if (!response) return send_failed("Failed to send identify request", "identify", response.error());
  // The card's UID is masked also in forms that only knowing it finds ("DEAD:BEEF"); a PIN digest
  // is masked whole as a run, never by a shown part.
  const std::string_view card_uid = type == "nfc" ? identifier : std::string_view();

  switch (response->status) {
    case 200: {
      auto parsed = read_api_response<IdentifyResponseData>(response->body);
      if (!parsed) return parse_failed("Failed to parse identify response", "identify", parsed.error(), card_uid);
      const IdentifyResponseData& data = parsed->data;
      // The numeric id becomes decimal text, 42 giving "42", the form that time_action later
      // parses back into a number.
      return IdentifiedUser{fmt::format("{}", data.user.id), data.user.name, "", data.status};
    }
    case 401:
      return core::AppError::msg("Authentifizierung fehlgeschlagen");
    case 404:
      return core::AppError::msg("Mitarbeiter nicht gefunden");
    case 422: {
      // Unlike the 400 answers of the other calls, this body is read by read_error_response, and
      // the message is taken from its top level rather than from `data`. A 400 has no case of its
      // own here and falls to the default.
      auto parsed = read_error_response(response->body);
      if (!parsed) return core::AppError::msg("Validation error");
      return server_message_error(parsed->message.value_or(""), card_uid);
    }
    default:
      return api_error(*response, card_uid);
  }
}

core::Status ApiClient::time_action(std::string_view action, std::string_view employee_id) const {
  // Taken before the request, so a queued entry carries the time of the tap. With a time-out of 30
  // seconds, a tap at 08:00:00 that fails at 08:00:30 is still stored as 08:00:00.
  const auto started = std::chrono::system_clock::now();
  auto user_id = parse_employee_id(employee_id);
  // An id that does not parse ends the call before anything is sent or queued, since the request
  // needs the number.
  if (!user_id) return core::AppError::wrap("Invalid employee ID format", user_id.error());
  const std::string_view new_state = state_after(action);

  const auto update_local_status = [&] {
    // A failure here is only logged: the booking is already accepted or queued by then, and
    // reporting an error could lead the user to book a second time.
    if (auto updated = database_->set_user_status(*user_id, new_state); !updated) {
      client_log()->warn("Failed to update local user status: {}", updated.error().plain());
    }
  };
  // Not delivered: keep the action for the replay. Only when it is safely queued does the
  // terminal report it as done.
  const auto queue = [&]() -> core::Status {
    auto id = new_uuid_v4();
    if (!id) return std::move(id).error();
    return database_->save_offline_entry(
        storage::OfflineEntry{std::move(*id), std::string(action), std::string(employee_id), started, false});
  };
  // Used when the queue has failed as well, so the booking exists nowhere; the caller must get an
  // error and not a success.
  const auto refuse = [&](const core::AppError& cause) {
    client_log()->error("Time action '{}' for user {} could neither be delivered nor queued: {}", action, employee_id,
                        cause.plain());
    return core::AppError::wrap("Zeitbuchung konnte weder gesendet noch gespeichert werden", cause);
  };

  auto response = post_time_action(action, *user_id, true);
  if (!response) {
    // A request aborted by shutting down may or may not have reached the server: it is queued like
    // any undelivered one, but quietly, as the program is going.
    const bool stopping = core::this_thread_stop_token().stop_requested();
    // Queueing comes before the local status, so a booking that could not be saved leaves the
    // cached work state as it was. During a stop the queue's error is returned as it is, without
    // the log entry that `refuse` writes.
    if (auto queued = queue(); !queued) return stopping ? queued.error() : refuse(queued.error());
    update_local_status();
    if (!stopping) client_log()->warn("Network error, queued for offline sync: {}", response.error().plain());
    return {};
  }

  const long status = response->status;
  if (status >= 200 && status <= 299) {
    client_log()->info("Time action '{}' recorded for user {}", action, employee_id);
    update_local_status();
    return {};
  }
  // A 400 is the one status that is neither queued nor reflected in the local status: the server
  // has turned down this booking, and the user sees its message instead.
  if (status == 400) return bad_request_error(*response, "Unknown error");

  // Every other status outside 2xx ends up here, a 401 or 404 as much as a 500. Once the entry is
  // saved the caller gets success, and only the warning below tells that the server did not take
  // it.
  if (auto queued = queue(); !queued) return refuse(queued.error());
  update_local_status();
  client_log()->warn("API error {}, queued for offline sync: {}", status_text(status), body_text(*response));
  return {};
}

core::Result<EnrollNfcResponseData> ApiClient::enroll_nfc(std::int64_t user_id, std::string_view nfc_uid) const {
  JsonObjectWriter writer;
  write_user_id_field(writer, user_id);
  // The UID is sent in upper case, so "04ab1f" goes out as "04AB1F"; the masking of errors and
  // logs below works with the form the caller passed.
  writer.text("nfc_uid", upper_case(nfc_uid));
  auto response = post_json(fmt::format("{}/enroll/nfc", kApiPath), std::move(writer).finish());
  if (!response) return send_failed("Failed to send NFC enrollment request", "NFC enrollment", response.error());

  switch (response->status) {
    case 200:
    case 201: {
      auto parsed = read_api_response<EnrollNfcResponseData>(response->body);
      if (!parsed) {
        return parse_failed("Failed to parse NFC enrollment response", "NFC enrollment", parsed.error(), nfc_uid);
      }
      client_log()->info("NFC card enrolled: {} for user {}", core::masked_uid(nfc_uid), user_id);
      return std::move(parsed->data);
    }
    case 400:
      // The UID goes along because the server's message may repeat the card it refused, and the
      // log text must mask it.
      return bad_request_error(*response, "NFC enrollment failed", nfc_uid);
    case 401:
      return core::AppError::msg("Authentifizierung fehlgeschlagen");
    case 404:
      return core::AppError::msg("Benutzer nicht gefunden");
    case 409:
      return core::AppError::msg("Diese NFC-Karte ist bereits registriert");
    default:
      return api_error(*response, nfc_uid);
  }
}

core::Result<EnrollFingerprintResponseData> ApiClient::enroll_fingerprint(std::int64_t user_id,
                                                                          std::uint16_t slot_id) const {
  JsonObjectWriter writer;
  write_user_id_field(writer, user_id);
  // The slot number is paired with the terminal id, so the server receives which terminal the slot
  // refers to.
  writer.text("terminal_id", config_.terminal_id).unsigned_integer("slot_id", slot_id);
  auto response = post_json(fmt::format("{}/enroll/fingerprint", kApiPath), std::move(writer).finish());
  if (!response)
    return send_failed("Failed to send fingerprint enrollment request", "fingerprint enrollment", response.error());

  switch (response->status) {
    case 200:
    case 201: {
      auto parsed = read_api_response<EnrollFingerprintResponseData>(response->body);
      if (!parsed) {
        return parse_failed("Failed to parse enrollment response", "fingerprint enrollment", parsed.error());
      }
      client_log()->info("Fingerprint enrolled: slot {} for user {}", slot_id, user_id);
      return std::move(parsed->data);
    }
    case 400:
      return bad_request_error(*response, "Enrollment failed");
    case 401:
      return core::AppError::msg("Authentifizierung fehlgeschlagen");
    case 404:
      return core::AppError::msg("Benutzer nicht gefunden");
    // A 409 has no fixed text here, unlike in enroll_nfc, so it is shown as a general API error
    // with its status and an excerpt of the body.
    default:
      return api_error(*response);
  }
}

}  // namespace api
