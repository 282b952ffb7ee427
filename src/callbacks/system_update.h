#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "callbacks/job_runner.h"
#include "hardware/buzzer.h"
#include "ui/post.h"

namespace ui {
class AppState;
}

namespace callbacks {

// What the update run ends with: success (and whether the system asks for a reboot) or the
// failure message shown after "✗ Fehler: ". `left_running`: the program is ending and has let the
// running step go on by itself; there is nothing to report.
struct UpdateOutcome {
  bool success = false;
  bool reboot_required = false;
  std::string message;
  bool left_running = false;
};

struct SystemUpdateOptions {
  std::filesystem::path reboot_marker = "/var/run/reboot-required";
  std::chrono::milliseconds start_delay{200};
  // Requested when the program ends without waiting for the update (its display gone): the step
  // that runs is left to finish by itself, and no later step starts. A window close waits instead.
  std::stop_token process_ending = {};
};

// The whole log text at the start of an update.
inline constexpr std::string_view kUpdateStartText = "System Update wird gestartet...\n\n";

// Runs `apt-get update`, `upgrade` and `autoremove` one after the other through `sh -c`, with
// standard input from /dev/null. Every log line (the echo lines, the empty separators, every output
// line, the reboot notice) goes to `line` as it comes; output that is not UTF-8 is shown with
// replacement characters. A failed step ends the run. Blocks until the run is over.
//
// A package manager ended in the middle of an upgrade leaves the system half-upgraded, so a step,
// once started, runs to its end whatever becomes of the program: it leads a session of its own
// (no terminal hang-up, no signal to the program's group reaches it), is not tied to the program's
// life, and writes into a file that this run follows, never into a pipe whose reader could go.
UpdateOutcome run_system_update(const std::function<void(std::string)>& line, const SystemUpdateOptions& options);

// The update log after appending `line`: at most the last 80 earlier lines are kept, each ending
// with a line feed, then `line` and a line feed.
std::string append_update_log_line(std::string_view log, std::string_view line);

// The outcome's tone and log line; they happen whether or not the window is still there.
void report_update_outcome(hardware::BuzzerSender buzzer, const UpdateOutcome& outcome);

// Ends the modal's run: clears the running flag and adds the outcome line (and, on success, sets
// the reboot flag).
void show_update_result(ui::AppState& state, const UpdateOutcome& outcome);

// The handler of `start_system_update`: opens the modal with the start text and starts the update
// on a job thread, whose lines and outcome reach the modal through the window's event loop.
void on_system_update(const ui::WeakWindow& window, hardware::BuzzerSender buzzer, JobRunner& jobs,
                      const SystemUpdateOptions& options = {});

class OnSystemUpdate {
 public:
  OnSystemUpdate(hardware::BuzzerSender buzzer, ui::WeakWindow window, std::shared_ptr<JobRunner> jobs,
                 SystemUpdateOptions options = {})
      : buzzer_(std::move(buzzer)), window_(std::move(window)), jobs_(std::move(jobs)), options_(std::move(options)) {}

  void operator()() const { on_system_update(window_, buzzer_, *jobs_, options_); }

 private:
  hardware::BuzzerSender buzzer_;
  ui::WeakWindow window_;
  std::shared_ptr<JobRunner> jobs_;
  SystemUpdateOptions options_;
};

}  // namespace callbacks
