#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "api/client.h"
#include "config/settings.h"
#include "core/result.h"
#include "storage/database.h"

namespace auth {

// Identifies employees by PIN (the server first, the local cache second) and from the cache for
// any identification type. Built once at start-up, shared by reference and read-only afterwards,
// so several identifications may use it at once. Every call blocks for up to one request
// time-out: call it off the UI thread.
class AuthManager {
 public:
  AuthManager(const config::Settings& settings, std::shared_ptr<api::ApiClient> api_client,
              std::shared_ptr<storage::Database> database);

  const std::string& terminal_id() const { return terminal_id_; }

  // The PIN goes out only as its digest. When the request was aborted by a stop of the calling
  // thread (see core::this_thread_stop_token), that error is returned as it is: no offline fallback.
  core::Result<api::IdentifiedUser> authenticate_pin(std::string_view pin) const;

  // The cache's active methods of `type` for this terminal or for none.
  core::Result<api::IdentifiedUser> authenticate_offline(std::string_view type, std::string_view identifier) const;

 private:
  std::string terminal_id_;
  config::Settings settings_;
  std::shared_ptr<api::ApiClient> api_client_;
  std::shared_ptr<storage::Database> database_;
};

}  // namespace auth
