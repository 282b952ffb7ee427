#include "callbacks/system_update.h"

#include <cerrno>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "callbacks/error_text.h"
#include "core/logging.h"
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

UpdateOutcome failure(std::string message) {
  return UpdateOutcome{false, false, std::move(message)};
}

// Runs one step, streaming its output; nothing on success, the failure otherwise.
std::optional<UpdateOutcome> run_step(const UpdateStep& step, const std::function<void(std::string)>& line) {
  core::Subprocess::Options options;
  options.capture_stdout = true;
  options.capture_stderr = false;  // the shell's own errors go to the program's standard error
  auto child = core::Subprocess::spawn({"sh", "-c", step.command}, options);
  if (!child.ok()) return failure(fmt::format("Failed to run {}: {}", step.name, system_text(child.error())));

  while (auto raw = child->read_stdout_line()) {
    std::string text = std::move(*raw);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    line(core::is_valid_utf8(text) ? std::move(text) : core::to_utf8_lossy(text));
  }

  const auto ended = child->wait();
  if (ended.exit_code == -1 && ended.signal == 0) {
    return failure(fmt::format("Failed to wait for {}: {}", step.name, core::os_error_text(errno)));
  }
  if (!ended.success()) return failure(fmt::format("{} failed", step.name));
  return std::nullopt;
}

}  // namespace

UpdateOutcome run_system_update(const std::function<void(std::string)>& line, const SystemUpdateOptions& options) {
  std::this_thread::sleep_for(options.start_delay);
  bool first = true;
  for (const UpdateStep& step : kSteps) {
    if (!first) line(std::string());
    first = false;
    line(step.echo);
    logger()->info("{}", step.info);
    if (auto failed = run_step(step, line)) return std::move(*failed);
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

  // The run ignores the stop request: ending it early would kill the package manager in the middle
  // of an upgrade. Shutting down waits for it instead.
  jobs.start("system update", [window, buzzer, options](std::stop_token) mutable {
    const auto append = [&window](std::string line) {
      ui::post(window, [line = std::move(line)](ui::MainWindow& main) {
        ui::AppState* state = main.app_state_global();
        const std::string log = state->update_log().toStdString();
        state->set_update_log(QString::fromStdString(append_update_log_line(log, line)));
      });
    };
    const UpdateOutcome outcome = run_system_update(append, options);
    report_update_outcome(buzzer, outcome);
    ui::post(window, [outcome](ui::MainWindow& main) { show_update_result(*main.app_state_global(), outcome); });
  });
}

}  // namespace callbacks
