// ApiClient::sync_users: the refresh of the cache of employees and identification methods.
#include <malloc.h>

#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "api/body_excerpt.h"
#include "api/client.h"
#include "api/client_log.h"
#include "api/http_status.h"
#include "api/url_encoding.h"
#include "core/time_format.h"

namespace api {

namespace {

// The last-sync time in the form of the start line: None or Some("<RFC 3339>").
std::string debug_form(const std::optional<std::chrono::system_clock::time_point>& when) {
  return when ? fmt::format("Some(\"{}\")", core::format_rfc3339(*when)) : std::string("None");
}

// The answer of a full sync and what is read from it take megabytes that glibc's allocator keeps
// for the process after they are freed; handed back at the end of every sync, the resident memory
// falls back to what the terminal holds between syncs.
class FreedMemoryGoesBack {
 public:
  FreedMemoryGoesBack() = default;
  FreedMemoryGoesBack(const FreedMemoryGoesBack&) = delete;
  FreedMemoryGoesBack& operator=(const FreedMemoryGoesBack&) = delete;
  ~FreedMemoryGoesBack() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
  }
};

}  // namespace

core::Status ApiClient::sync_users() const {
  // First, so that it acts after every other local of the sync has gone.
  const FreedMemoryGoesBack give_back;
  auto last_sync = database_->last_sync();
  if (!last_sync) return std::move(last_sync).error();
  client_log()->info("Starting sync (last sync: {})", debug_form(*last_sync));

  const std::string since = *last_sync ? core::format_rfc3339(**last_sync) : std::string();
  auto response = get(fmt::format("/api/time-terminal/sync?terminal_id={}&since={}", form_encode(config_.terminal_id),
                                  form_encode(since)));
  if (!response) return send_failed("Failed to send sync request", "sync", response.error());
  if (response->status < 200 || response->status > 299) {
    return core::AppError::msg(
        fmt::format("Sync failed with status {}: {}", status_text(response->status), body_excerpt(response->body)));
  }
  auto parsed = read_api_response<SyncResponseData>(response->body);
  if (!parsed) return parse_failed("Failed to parse sync response", "sync", parsed.error());
  const SyncResponseData& data = parsed->data;

  std::vector<std::int64_t> written_ids;
  for (const SyncedUser& user : data.users) {
    // Replacing the row also drops the employee's cached methods (ON DELETE CASCADE), so the
    // methods listed below become exactly the employee's methods.
    if (auto saved = database_->save_user(user.id, user.name); !saved) return saved;
    if (auto status = database_->set_user_status(user.id, user.status); !status) return status;
    for (const SyncedAuthMethod& method : user.auth_methods) {
      storage::CachedAuthMethod cached;
      cached.id = method.id;
      cached.user_id = user.id;
      cached.type = method.type;
      cached.identifier = method.identifier;
      cached.terminal_id = std::nullopt;
      cached.name = method.name;
      cached.is_active = true;
      if (auto saved = database_->save_auth_method(cached); !saved) return saved;
      written_ids.push_back(method.id);
    }
  }

  // Only a full sync knows the whole set of methods, so only it may delete the others.
  if (!data.users.empty() && !last_sync->has_value() && !written_ids.empty()) {
    auto removed = database_->remove_stale_auth_methods(written_ids);
    if (!removed) return std::move(removed).error();
  }

  const auto synced_at = core::parse_rfc3339(data.synced_at).value_or(std::chrono::system_clock::now());
  if (auto stored = database_->set_last_sync(synced_at); !stored) return stored;

  client_log()->info("Sync complete: {} users, {} auth methods", data.users.size(), written_ids.size());
  return {};
}

}  // namespace api
