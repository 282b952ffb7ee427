/*
 * Runs systemctl to restart or power off the machine. Each handler sends the click, logs the
 * request and starts a job, which waits briefly, spawns the command and follows it to its end or
 * deadline. Failures go to the log alone.
 */
#include "callbacks/power_commands.h"

#include <chrono>
#include <utility>

#include "callbacks/error_text.h"
#include "core/logging.h"
#include "core/subprocess.h"

namespace callbacks {
namespace {

auto logger() {
  return core::log::module("callbacks");
}

// Leaves the click time to sound before the system goes down. A stop request during this wait
// drops the command.
constexpr std::chrono::milliseconds kDelay{500};

}  // namespace

void start_power_command(JobRunner& jobs, std::string verb, std::chrono::milliseconds deadline) {
  jobs.start("systemctl " + verb, [verb, deadline](std::stop_token stop) {
    if (!core::sleep_for(stop, kDelay)) return;
    // The command shares the program's output; its input is /dev/null. It is spawned and waited
    // for on this thread, so it can die with the program.
    core::Subprocess::Options options;
    options.capture_stdout = false;
    options.capture_stderr = false;
    options.die_with_program = true;
    auto child = core::Subprocess::spawn({"systemctl", verb}, options);
    if (!child.ok()) {
      logger()->error("Failed to run systemctl {}: {}", verb, system_text(child.error()));
      return;
    }
    // The deadline counts from here, after the spawn, so the initial delay does not use it up.
    const auto ended = child->communicate_until(std::chrono::steady_clock::now() + deadline, stop);
    if (!ended) {
      // No result means a stop or a missed deadline; only the missed deadline is an error.
      if (!stop.stop_requested()) {
        logger()->error("systemctl {} did not finish within {} ms", verb, deadline.count());
      }
      return;
    }
    if (!ended->success()) {
      // A command ended by a signal has no exit code of its own to report, so the signal is looked
      // at first.
      if (ended->signal != 0) {
        logger()->error("systemctl {} was ended by signal {}", verb, ended->signal);
      } else {
        logger()->error("systemctl {} failed with exit code {}", verb, ended->exit_code);
      }
    }
  });
}

void on_reboot(hardware::BuzzerSender buzzer, JobRunner& jobs) {
  (void)buzzer.send(hardware::BuzzerPattern::Click);
  logger()->info("Rebooting system");
  start_power_command(jobs, "reboot");
}

void on_shutdown(hardware::BuzzerSender buzzer, JobRunner& jobs) {
  (void)buzzer.send(hardware::BuzzerPattern::Click);
  logger()->info("Shutting down system");
  start_power_command(jobs, "poweroff");
}

}  // namespace callbacks
