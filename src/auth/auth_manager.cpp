#include "auth/auth_manager.h"

#include <utility>

#include "api/employee_id.h"
#include "auth/pin_hash.h"
#include "core/logging.h"
#include "core/thread_stop.h"

namespace auth {
namespace {
auto logger() {
  return core::log::module("auth");
}
}  // namespace

AuthManager::AuthManager(const config::Settings& settings, std::shared_ptr<api::ApiClient> api_client,
                         std::shared_ptr<storage::Database> database)
    : terminal_id_(settings.terminal.id),
      settings_(settings),
      api_client_(std::move(api_client)),
      database_(std::move(database)) {}

core::Result<api::IdentifiedUser> AuthManager::authenticate_pin(std::string_view pin) const {
  const std::string digest = hash_pin(pin);
  auto online = api_client_->identify("pin", digest);
  if (online.ok()) {
    logger()->info("Online PIN authentication successful for {}", online->user_name);
    // The cached work state follows the server; an id that is no number has nothing to update.
    if (auto id = api::parse_employee_id(online->user_id); id.ok()) {
      (void)database_->set_user_status(*id, online->status);
    }
    return online;
  }
  // A request cut short because the program is ending is no network failure: no fallback, and
  // nothing to report (the caller, stopped too, drops the result).
  if (core::this_thread_stop_token().stop_requested()) return std::move(online).error();
  logger()->warn("Online PIN auth failed: {}, trying offline", online.error().log_text());
  return authenticate_offline("pin", digest);
}

core::Result<api::IdentifiedUser> AuthManager::authenticate_offline(std::string_view type,
                                                                    std::string_view identifier) const {
  auto found = database_->find_user_by_identifier(type, identifier, terminal_id_);
  if (!found.ok()) {
    logger()->error("Offline auth database error: {}", found.error().plain());
    return core::AppError::msg("Authentifizierung fehlgeschlagen");
  }
  if (!found->has_value()) {
    logger()->debug("No matching {} auth method found in local database", type);
    return core::AppError::msg("Mitarbeiter nicht gefunden (offline)");
  }
  const storage::CachedUser& user = **found;
  logger()->info("Offline {} authentication successful for {}", type, user.name);
  return api::IdentifiedUser{std::to_string(user.user_id), user.name, "", user.status};
}

}  // namespace auth
