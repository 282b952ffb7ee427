#include "api/client_log.h"

#include "core/logging.h"

namespace api {

const std::shared_ptr<spdlog::logger>& client_log() {
  static const auto instance = core::log::module("api::client");
  return instance;
}

}  // namespace api
