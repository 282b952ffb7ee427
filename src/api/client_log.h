#pragma once

#include <memory>

#include <spdlog/logger.h>

namespace api {

// The one log target of the REST client ("…::api::client"), shared by the request, sync and
// replay code so their lines read as coming from the same component.
const std::shared_ptr<spdlog::logger>& client_log();

}  // namespace api
