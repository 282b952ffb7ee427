#include "app/startup.h"

#include "config/config_file.h"
#include "core/logging.h"

namespace app {
namespace {
auto logger() { return core::log::module(""); }
}  // namespace

core::Status run_terminal() {
  if (!config::config_exists()) {
    logger()->info("No configuration file found, showing setup screen");
    return {};
  }
  auto settings = config::load_config_or_error();
  if (!settings.ok()) return std::move(settings).error();
  logger()->info("Configuration loaded from: {}", config::config_path_text(*settings));
  return {};
}

core::Status run_test_fingerprint() {
  return core::AppError::msg("The fingerprint sensor test is not part of this build yet");
}

core::Status run_clear_fingerprints() {
  return core::AppError::msg("Clearing fingerprints is not part of this build yet");
}

}  // namespace app
