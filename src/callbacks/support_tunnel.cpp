#include "callbacks/support_tunnel.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <utility>

#include "callbacks/support_key.h"
#include "core/error.h"
#include "core/fd.h"
#include "core/logging.h"
#include "core/subprocess.h"
#include "core/utf8.h"
#include "ui/app_state.h"
#include "ui/main_window.h"

namespace callbacks {

namespace {

std::shared_ptr<spdlog::logger> logger() {
  return core::log::module("callbacks");
}

// ssh leads its own session and process group: whatever it started goes with it. The group is
// signalled only while ssh is unreaped, so its id cannot have been reused.
void kill_group(core::Subprocess& process) {
  if (process.running()) (void)::kill(-process.pid(), SIGKILL);
  (void)process.kill(SIGKILL);
}

void kill_and_reap(std::unique_ptr<core::Subprocess> process) {
  if (!process) return;
  kill_group(*process);
  (void)process->wait();
}

// Reports to the card, unless the attempt was stopped or replaced before the report arrives.
void show(const SupportTunnelJob& job, std::function<void(ui::AppState&)> write) {
  ui::post(job.window, [slot = job.support_tunnel, token = job.token, write = std::move(write)](ui::MainWindow& w) {
    if (slot->is_current(token)) write(*w.app_state_global());
  });
}

void show_error(const SupportTunnelJob& job, std::string message) {
  show(job, [message = std::move(message)](ui::AppState& state) {
    state.set_support_state(ui::SupportTunnelState::error);
    state.set_support_message(QString::fromStdString(message));
  });
}

void show_connection_failed(const SupportTunnelJob& job) {
  show_error(job, "Connection failed");
}

void show_connected(const SupportTunnelJob& job, int port) {
  show(job, [port](ui::AppState& state) {
    state.set_support_state(ui::SupportTunnelState::connected);
    state.set_support_tunnel_port(port);
  });
}

// Reads ssh's error output line by line from a descriptor of its own, so the process handle may be
// taken away (and its pipes closed) by a stop meanwhile.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  // The next line without its line end; nothing at the end of the stream or on a read error.
  std::optional<std::string> next() {
    while (true) {
      if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      if (!fd_) break;
      char chunk[8192];
      const ssize_t n = ::read(fd_.get(), chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fd_.reset();
        break;
      }
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    if (buffer_.empty()) return std::nullopt;
    return std::exchange(buffer_, {});
  }

 private:
  core::UniqueFd fd_;
  std::string buffer_;
};

std::optional<int> parse_port(std::string_view word) {
  if (!word.empty() && word.front() == '+') {
    word.remove_prefix(1);
    if (!word.empty() && word.front() == '-') return std::nullopt;
  }
  int value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end != word.data() + word.size() || word.empty()) return std::nullopt;
  return value;
}

std::optional<std::string_view> third_word(std::string_view line) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  for (int i = 0;; ++i) {
    const auto start = line.find_first_not_of(kSpace);
    if (start == std::string_view::npos) return std::nullopt;
    line.remove_prefix(start);
    const auto end = std::min(line.find_first_of(kSpace), line.size());
    if (i == 2) return line.substr(0, end);
    line.remove_prefix(end);
  }
}

}  // namespace

TunnelLine classify_tunnel_line(std::string_view line) {
  if (line.find("Allocated port") != std::string_view::npos) {
    if (auto word = third_word(line)) {
      if (auto port = parse_port(*word)) return TunnelPort{*port};
    }
  }
  for (std::string_view phrase :
       {"Permission denied", "Connection refused", "No route to host", "Could not resolve hostname"}) {
    if (line.find(phrase) != std::string_view::npos) return TunnelError{};
  }
  return std::monostate{};
}

void support_tunnel_thread(SupportTunnelJob job, std::stop_token stop) {
  callbacks::SupportTunnelSlot& slot = *job.support_tunnel;
  core::Subprocess::Options options;
  // No terminal to wait on: ssh can never stop at a prompt.
  options.new_session = true;
  // A reverse tunnel into the terminal must not outlive the program, however it ends. This thread
  // stays until the tunnel has ended, as the parent-death signal requires.
  options.die_with_program = true;
  auto spawned =
      core::Subprocess::spawn({"ssh", "-R", "0:localhost:22", "-N", "-o", "StrictHostKeyChecking=accept-new", "-o",
                               "ExitOnForwardFailure=yes", "-o", "ServerAliveInterval=30", "-i", job.ssh_key_path, "-p",
                               std::to_string(job.vps_port), job.vps_user + "@" + job.vps_host},
                              options);
  if (!spawned) {
    const std::string reason = start_error_text(spawned.error());
    logger()->error("Failed to spawn SSH process: {}", reason);
    if (slot.is_current(job.token)) (void)job.buzzer.try_send(hardware::BuzzerPattern::Error);
    show_error(job, "SSH failed: " + reason);
    return;
  }
  auto process = std::make_unique<core::Subprocess>(std::move(spawned).value());
  LineReader reader(::fcntl(process->stderr_fd(), F_DUPFD_CLOEXEC, 0));
  // From here on the slot owns the process, so a stop while connecting kills it too.
  if (!slot.hold(job.token, process)) {
    kill_and_reap(std::move(process));
    return;
  }
  // A shutdown that asks this job to end takes the tunnel down, which ends the reading below.
  std::stop_callback on_stop(stop, [&] { kill_and_reap(slot.release(job.token)); });

  bool connected = false;
  while (auto line = reader.next()) {
    if (!connected && !core::is_valid_utf8(*line)) break;
    const std::string text = connected ? core::to_utf8_lossy(*line) : *line;
    logger()->info("SSH stderr: {}", text);
    if (connected) continue;
    const TunnelLine meaning = classify_tunnel_line(text);
    if (const auto* port = std::get_if<TunnelPort>(&meaning)) {
      logger()->info("SSH tunnel allocated port: {}", port->port);
      if (!slot.is_current(job.token)) return;
      connected = true;
      (void)job.buzzer.try_send(hardware::BuzzerPattern::Success);
      show_connected(job, port->port);
    } else if (std::holds_alternative<TunnelError>(meaning)) {
      auto own = slot.release(job.token);
      if (!own) return;  // stopped meanwhile: the stop killed it
      kill_and_reap(std::move(own));
      (void)job.buzzer.try_send(hardware::BuzzerPattern::Error);
      show_error(job, text);
      return;
    }
  }

  // The output ended (or could not be read) without a port, or a connected tunnel ended by itself.
  auto own = slot.release(job.token);
  if (!own) return;  // stopped or replaced: whoever did that has reaped it
  kill_group(*own);
  const core::Subprocess::Output ended = own->wait();
  if (connected) {
    logger()->warn("SSH tunnel ended (exit code {}, signal {})", ended.exit_code, ended.signal);
  } else {
    (void)job.buzzer.try_send(hardware::BuzzerPattern::Error);
  }
  show_connection_failed(job);
}

void stop_support_tunnel(callbacks::SupportTunnelSlot& slot) {
  auto process = slot.end_attempts();
  if (!process) return;
  logger()->info("Killing SSH process");
  kill_and_reap(std::move(process));
}

void end_support_tunnel_at_exit(callbacks::SupportTunnelSlot& slot) {
  kill_and_reap(slot.end_attempts());
}

void start_support_confirmed(hardware::BuzzerSender buzzer, const config::Settings& settings,
                             const ui::WeakWindow& window, std::shared_ptr<callbacks::SupportTunnelSlot> slot,
                             JobRunner& jobs) {
  if (!settings.support_configured()) {
    logger()->error("Remote support not configured");
    (void)buzzer.try_send(hardware::BuzzerPattern::Error);
    return;
  }
  const config::SupportSettings& support = *settings.support;
  ui::MainWindow* main = window.lock();
  if (auto refused = refused_support_target(support.vps_user, *support.vps_host)) {
    logger()->error("Refusing remote support target: {}", *refused);
    (void)buzzer.try_send(hardware::BuzzerPattern::Error);
    if (main != nullptr) {
      main->app_state_global()->set_support_state(ui::SupportTunnelState::error);
      main->app_state_global()->set_support_message(QString::fromStdString(*refused));
    }
    return;
  }
  logger()->info("Starting SSH tunnel to {}@{}:{}", support.vps_user, *support.vps_host, support.vps_port);
  // One tunnel at a time: a tunnel that runs or is being set up goes before the new one starts.
  stop_support_tunnel(*slot);
  if (main != nullptr) {
    ui::AppState& state = *main->app_state_global();
    state.set_support_state(ui::SupportTunnelState::connecting);
    state.set_support_message({});
    state.set_support_vps_host(QString::fromStdString(*support.vps_host));
  }
  SupportTunnelJob job{buzzer, support.ssh_key_path, support.vps_user, *support.vps_host, window,
                       slot,   support.vps_port,     slot->current()};
  jobs.start("support-tunnel",
             [job = std::move(job)](std::stop_token stop) mutable { support_tunnel_thread(std::move(job), stop); });
}

void stop_support_confirmed(hardware::BuzzerSender buzzer, const ui::WeakWindow& window,
                            callbacks::SupportTunnelSlot& slot) {
  logger()->info("Stopping SSH support tunnel");
  stop_support_tunnel(slot);
  (void)buzzer.try_send(hardware::BuzzerPattern::Click);
  if (ui::MainWindow* main = window.lock()) {
    ui::AppState& state = *main->app_state_global();
    state.set_support_state(ui::SupportTunnelState::disconnected);
    state.set_support_tunnel_port(0);
    state.set_support_message({});
  }
}

}  // namespace callbacks
