/*
 * Chooses what the program does from its first argument: none starts the terminal, two options run
 * fingerprint sensor jobs, help prints the usage text, and anything else ends the process with
 * status 1. Later arguments are checked for valid UTF-8 and otherwise ignored.
 */
#include "app/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

#include "app/startup.h"
#include "core/utf8.h"
#include "core/version.h"

namespace app {

std::string usage_text(const std::string& program) {
  return fmt::format(
      "Velko Time Terminal Client v{}\n"
      "\n"
      "Usage: {} [OPTIONS]\n"
      "\n"
      "Options:\n"
      "  --test-fingerprint    Test fingerprint sensor hardware\n"
      "  --clear-fingerprints  Clear all fingerprints from sensor\n"
      "  --help, -h            Show this help message\n",
      core::kVersion, program);
}

core::Status run_command_line(int argc, char** argv, const DeviceAccess& devices) {
  // Starts at 0 because the program name is checked too; it is printed in the usage text.
  for (int i = 0; i < argc; ++i) {
    if (argv[i] != nullptr && !core::is_valid_utf8(argv[i])) {
      std::fprintf(stderr, "Command-line argument %d is not valid UTF-8\n", i);
      std::exit(101);
    }
  }
  // Also covers an argc of 0, so argv[1] is read only when it exists.
  if (argc < 2) return run_terminal(devices);
  const std::string_view arg = argv[1];
  if (arg == "--help" || arg == "-h") {
    const std::string text = usage_text(argc > 0 && argv[0] != nullptr ? argv[0] : "");
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return {};
  }
  if (arg == "--test-fingerprint") return run_test_fingerprint();
  if (arg == "--clear-fingerprints") return run_clear_fingerprints();
  std::fprintf(stderr, "Unknown option: %s\nUse --help for usage information\n", argv[1]);
  std::fflush(stdout);
  std::exit(1);
}

}  // namespace app
