#include "api/client_log.h"

#include "core/logging.h"
#include "core/never_destroyed.h"

namespace api {

// Never destroyed: the request, sync and replay threads log through it until the process ends.
const std::shared_ptr<spdlog::logger>& client_log() {
  static const core::NeverDestroyed<std::shared_ptr<spdlog::logger>> instance(core::log::module("api::client"));
  return *instance;
}

}  // namespace api
