#include "app/entry.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/command_line.h"
#include "core/fd.h"
#include "core/linked_groups.h"
#include "core/logging.h"
#include "core/result.h"
#include "core/version.h"
#include "ui/application.h"

namespace app {

void prepare_environment(int argc) {
  // Only the terminal itself opens a window; an installer mode or the help need no display.
  if (argc < 2) ui::prepare_render_loop();
}

int run_process(int argc, char** argv, const DeviceAccess& devices) {
  // Started with a standard descriptor closed, the first file or pipe opened would take its number.
  if (core::Status standard = core::open_closed_standard_descriptors(); !standard.ok()) {
    const std::string report = "Error: " + standard.error().report() + "\n";
    std::fputs(report.c_str(), stderr);
    return 1;
  }
  prepare_environment(argc);
  // A reader that went away (a closed pipe on standard output) makes writes fail instead of
  // ending the process: a log line that cannot be written is dropped and the terminal goes on.
  // Child processes start with the default disposition again (core::Subprocess).
  std::signal(SIGPIPE, SIG_IGN);
  // A terminating signal first ends the children that must not outlive the program (the support
  // tunnel's ssh leads a session of its own and would otherwise stay, re-parented to init).
  core::linked_groups::install_termination_handler();
  if (!core::log::install_from_environment()) {
    std::fputs("Unable to install global subscriber\n", stderr);
    std::abort();
  }
  core::log::module("")->info("\U0001F550 Time Terminal v{} starting...", core::kVersion);

  core::Status outcome = run_command_line(argc, argv, devices);
  if (!outcome.ok()) {
    const std::string report = "Error: " + outcome.error().report() + "\n";
    std::fputs(report.c_str(), stderr);
    return 1;
  }
  return 0;
}

}  // namespace app
