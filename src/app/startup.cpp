/*
 * Chooses between the set-up screen, the terminal and the two installer modes, depending on the
 * call and on whether a configuration file exists. A configuration that exists but cannot be
 * loaded is returned to the caller as an error. The terminal gets the caller's device access,
 * whereas the installer modes run with the default environment and so on the real devices.
 */
#include "app/startup.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/installer_modes.h"
#include "app/no_config_screen.h"
#include "app/terminal.h"
#include "config/config_file.h"
#include "core/logging.h"

namespace app {
namespace {
auto logger() {
  return core::log::module("");
}
}  // namespace

core::Status run_terminal(const DeviceAccess& devices) {
  if (!config::config_exists()) return run_no_config_screen();
  auto settings = config::load_config_or_error();
  if (!settings.ok()) return std::move(settings).error();
  logger()->info("Configuration loaded from: {}", config::config_path_text(*settings));
  // This only warns; start-up goes on. Settings without a path skip the check.
  if (settings->config_path && config::readable_by_others(*settings->config_path)) {
    logger()->warn(
        "Configuration file {} is readable by other users, yet holds the API key and the admin PIN hash: "
        "remove their access (chmod o-rwx)",
        config::config_path_text(*settings));
  }
  // The settings are moved away here, so anything that reads them must come before.
  return run_configured_terminal(std::move(*settings), devices);
}

namespace {

// The common start of both installer modes: their first line, then the configuration.
core::Result<config::Settings> installer_config(std::string_view first_line) {
  std::fwrite(first_line.data(), 1, first_line.size(), stdout);
  // Flushed so that the first line appears before an error on stderr.
  std::fflush(stdout);
  if (!config::config_exists()) {
    std::fputs("Error: No configuration file found\n", stderr);
    // Ends the process here, so the caller adds no error line of its own.
    std::exit(1);
  }
  return config::load_config_or_error();
}

}  // namespace

core::Status run_test_fingerprint() {
  auto settings = installer_config("Testing fingerprint sensor hardware...\n\n");
  if (!settings.ok()) return std::move(settings).error();
  test_fingerprint_sensor(settings->hardware);
  return {};
}

core::Status run_clear_fingerprints() {
  auto settings = installer_config("Clearing all fingerprints from sensor...\n");
  if (!settings.ok()) return std::move(settings).error();
  // Its failures are reported in the mode's own words, not as an error of the program.
  if (const int status = clear_fingerprints(settings->hardware); status != 0) std::exit(status);
  return {};
}

}  // namespace app
