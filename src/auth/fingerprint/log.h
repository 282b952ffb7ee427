#pragma once

#include <memory>

#include <spdlog/logger.h>

#include "core/logging.h"

namespace auth::fingerprint {

// Every line of the sensor code goes to one target.
inline std::shared_ptr<spdlog::logger> log() {
  return core::log::module("auth::fingerprint");
}

}  // namespace auth::fingerprint
