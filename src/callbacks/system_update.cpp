#include "callbacks/system_update.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "callbacks/error_text.h"
#include "core/fd.h"
#include "core/logging.h"
#include "core/owned_thread.h"
#include "core/subprocess.h"
#include "core/utf8.h"
#include "ui/app_state.h"
#include "ui/main_window.h"

namespace callbacks {
namespace {

auto logger() {
  return core::log::module("callbacks");
}

struct UpdateStep {
  const char* echo;
  const char* command;
  const char* info;
  const char* name;  // in the failure messages
};

// Fixed texts only: nothing from outside ever reaches the shell.
constexpr UpdateStep kSteps[] = {
    {"$ apt-get update", "apt-get update 2>&1", "Running apt-get update...", "apt-get update"},
    {"$ apt-get upgrade -y", "DEBIAN_FRONTEND=noninteractive apt-get upgrade -y 2>&1", "Running apt-get upgrade...",
     "apt-get upgrade"},
    {"$ apt-get autoremove -y", "DEBIAN_FRONTEND=noninteractive apt-get autoremove -y 2>&1",
     "Running apt-get autoremove...", "apt-get autoremove"},
};

// How often a running step's output file is looked at for new lines.
constexpr std::chrono::milliseconds kFollowInterval{50};

UpdateOutcome failure(std::string message) {
  return UpdateOutcome{false, false, std::move(message)};
}

UpdateOutcome left_running() {
  UpdateOutcome outcome;
  outcome.left_running = true;
  return outcome;
}

// The output file of one step, read line by line as the step writes it. Reading never moves the
// offset the step writes at (the two share it), and what has been read is given back to memory.
class OutputFile {
 public:
  explicit OutputFile(const std::function<void(std::string)>& line) : line_(line) {}

  bool open() {
    fd_.reset(::memfd_create("system-update-output", MFD_CLOEXEC));
    return static_cast<bool>(fd_);
  }
  int fd() const { return fd_.get(); }

  // Passes on every whole line written so far.
  void read_new() {
    char buffer[8192];
    while (true) {
      const ssize_t got = ::pread(fd_.get(), buffer, sizeof buffer, offset_);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      offset_ += got;
      pending_.append(buffer, static_cast<std::size_t>(got));
      for (std::size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
        pass(pending_.substr(0, nl));
        pending_.erase(0, nl + 1);
      }
    }
    // Whole pages already read need no memory any more; a failure only keeps them.
    const off_t page = ::sysconf(_SC_PAGESIZE);
    if (const off_t done = page > 0 ? offset_ / page * page : 0; done > released_) {
      (void)::fallocate(fd_.get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, released_, done - released_);
      released_ = done;
    }
  }

  // The step has ended: the rest, and a last line without a line feed.
  void read_rest() {
    read_new();
    if (!pending_.empty()) pass(std::exchange(pending_, {}));
  }

 private:
  void pass(std::string text) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    line_(core::is_valid_utf8(text) ? std::move(text) : core::to_utf8_lossy(text));
  }

  const std::function<void(std::string)>& line_;
  core::UniqueFd fd_;
  off_t offset_ = 0;
  off_t released_ = 0;
  std::string pending_;
};

// Runs one step, streaming its output; nothing on success, the failure otherwise.
std::optional<UpdateOutcome> run_step(const UpdateStep& step, const std::function<void(std::string)>& line,
                                      const std::stop_token& process_ending) {
  OutputFile output(line);
  if (!output.open()) return failure(fmt::format("Failed to run {}: {}", step.name, core::os_error_text(errno)));
  core::Subprocess::Options options;
  // The shell's own errors ("apt-get: not found") go into the file as well: the step holds none of
  // the program's outputs, which may have no reader once the program has gone.
  options.capture_stdout = false;
  options.capture_stderr = false;
  options.output_fd = output.fd();
  options.merge_stderr = true;
  options.new_session = true;
  auto child = core::Subprocess::spawn({"sh", "-c", step.command}, options);
  if (!child.ok()) return failure(fmt::format("Failed to run {}: {}", step.name, system_text(child.error())));

  while (true) {
    // Looked at before reading: everything the step wrote before it ended is read below.
    const bool ended = child->has_ended();
    output.read_new();
    if (ended) break;
    if (!core::sleep_for(process_ending, kFollowInterval)) {
      logger()->info("Leaving {} to finish by itself as the terminal ends", step.name);
      child->release();
      return left_running();
    }
  }
  output.read_rest();

  const auto ended = child->wait();
  if (ended.exit_code == -1 && ended.signal == 0) {
    return failure(fmt::format("Failed to wait for {}: {}", step.name, core::os_error_text(errno)));
  }
  if (!ended.success()) return failure(fmt::format("{} failed", step.name));
  return std::nullopt;
}

}  // namespace

UpdateOutcome run_system_update(const std::function<void(std::string)>& line, const SystemUpdateOptions& options) {
  bool first = true;
  for (const UpdateStep& step : kSteps) {
    if (!core::sleep_for(options.process_ending, first ? options.start_delay : std::chrono::milliseconds(0))) {
      return left_running();
    }
    if (!first) line(std::string());
    first = false;
    line(step.echo);
    logger()->info("{}", step.info);
    if (auto failed = run_step(step, line, options.process_ending)) return std::move(*failed);
  }
  std::error_code ignored;
  if (std::filesystem::exists(options.reboot_marker, ignored)) {
    line(std::string());
    line("⚠ Neustart erforderlich");
    return UpdateOutcome{true, true, {}};
  }
  return UpdateOutcome{true, false, {}};
}

std::string append_update_log_line(std::string_view log, std::string_view line) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < log.size();) {
    const auto end = log.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(log.substr(start));
      break;
    }
    auto piece = log.substr(start, end - start);
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    lines.push_back(piece);
    start = end + 1;
  }
  std::string result;
  if (lines.size() > 80) {
    for (auto it = lines.end() - 80; it != lines.end(); ++it) {
      result.append(*it);
      result.push_back('\n');
    }
  } else {
    result.assign(log);
  }
  result.append(line);
  result.push_back('\n');
  return result;
}

void report_update_outcome(hardware::BuzzerSender buzzer, const UpdateOutcome& outcome) {
  if (outcome.success) {
    (void)buzzer.send(hardware::BuzzerPattern::Success);
    logger()->info("System update completed, reboot_required: {}", outcome.reboot_required);
  } else {
    (void)buzzer.send(hardware::BuzzerPattern::Error);
    logger()->error("System update failed: {}", outcome.message);
  }
}

void show_update_result(ui::AppState& state, const UpdateOutcome& outcome) {
  state.set_update_running(false);
  state.set_update_failed(!outcome.success);
  state.set_update_reboot_required(outcome.success && outcome.reboot_required);
  if (outcome.success) {
    state.set_update_log(state.update_log() + QStringLiteral("\n✓ Update erfolgreich abgeschlossen!"));
  } else {
    state.set_update_log(state.update_log() + QStringLiteral("\n✗ Fehler: ") + QString::fromStdString(outcome.message));
  }
}

void on_system_update(const ui::WeakWindow& window, hardware::BuzzerSender buzzer, JobRunner& jobs,
                      const SystemUpdateOptions& options) {
  logger()->info("Starting system update - showing modal");
  if (ui::MainWindow* main = window.lock()) {
    logger()->info("Setting modal visible");
    ui::AppState* state = main->app_state_global();
    state->set_update_log(QString::fromUtf8(kUpdateStartText.data(), static_cast<qsizetype>(kUpdateStartText.size())));
    // Nothing of an earlier run may stand for this one: neither its failure nor its "Neustart".
    state->set_update_reboot_required(false);
    state->set_update_failed(false);
    state->set_update_running(true);
    state->set_update_modal_visible(true);
    logger()->info("Modal should now be visible");
  } else {
    logger()->error("Failed to upgrade ui_weak");
  }

  // The run ignores the job's stop request: a window close waits for the update to end, so its
  // outcome still sounds and is logged. Only an ending without that wait lets the running step go.
  jobs.start("system update", [window, buzzer, options](std::stop_token) mutable {
    const auto append = [&window](std::string line) {
      ui::post(window, [line = std::move(line)](ui::MainWindow& main) {
        ui::AppState* state = main.app_state_global();
        const std::string log = state->update_log().toStdString();
        state->set_update_log(QString::fromStdString(append_update_log_line(log, line)));
      });
    };
    const UpdateOutcome outcome = run_system_update(append, options);
    if (outcome.left_running) return;
    report_update_outcome(buzzer, outcome);
    ui::post(window, [outcome](ui::MainWindow& main) { show_update_result(*main.app_state_global(), outcome); });
  });
}

}  // namespace callbacks
