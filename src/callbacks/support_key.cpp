/*
 * Makes sure the terminal has an SSH key pair and hands the public half to the support host.
 * register_support_key_confirmed checks the settings, marks the card as registering and packs
 * copies of what is needed into a job. register_support_key then creates a missing key, reads its
 * public file and sends it through ssh. Both commands run through run_bounded, which tells
 * finished output from a stop and from a missed deadline. The job's outcome is posted to the UI,
 * which also ends the registering state; a command cut short by a stop posts nothing.
 */
#include "callbacks/support_key.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/error.h"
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

// Follows symbolic links. Any failure of stat counts as missing, also a directory that may not be
// searched.
bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::string trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kSpace);
  return std::string(text.substr(first, last - first + 1));
}

// Creates the missing directories above the key; the key's secrets live there, so only the owner
// may look in.
core::Status create_key_directory(const std::filesystem::path& directory) {
  std::filesystem::path partial;
  // Walks down from the top: "/a/b" is tried as "/", "/a" and "/a/b". Directories already there
  // keep their mode.
  for (const auto& part : directory) {
    partial /= part;
    if (exists(partial.string())) continue;
    // EEXIST is no failure: something else may have made the directory since the check above.
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      return core::AppError::msg(core::os_error_text(errno));
    }
  }
  return {};
}

void show_failed(SupportKeyJob& job, std::string message) {
  (void)job.buzzer.try_send(hardware::BuzzerPattern::Error);
  // The message moves into the closure, which may run after this function has returned and the job
  // is gone.
  ui::post(job.window, [message = std::move(message)](ui::MainWindow& window) {
    ui::AppState& state = *window.app_state_global();
    state.set_support_message(QString::fromStdString(message));
    state.set_support_registering(false);
  });
}

void show_succeeded(SupportKeyJob& job) {
  (void)job.buzzer.try_send(hardware::BuzzerPattern::Success);
  ui::post(job.window, [](ui::MainWindow& window) {
    ui::AppState& state = *window.app_state_global();
    state.set_support_key_registered(true);
    state.set_support_registering(false);
    // An empty message removes what an earlier failed attempt left on the card.
    state.set_support_message({});
  });
}

// Why a command of the registration has no output: it was stopped (nothing is reported then) or it
// missed its deadline.
enum class Cut { stopped, late };

// Runs `argv` to its end within `deadline`; the child dies with the program. The output, or why
// there is none; a failed start is the spawn's error.
core::Result<std::variant<core::Subprocess::Output, Cut>> run_bounded(const std::vector<std::string>& argv,
                                                                      std::optional<std::string> input,
                                                                      std::chrono::milliseconds deadline,
                                                                      std::stop_token stop) {
  core::Subprocess::Options options;
  // Only a command with input gets a pipe. The test is for presence, so an empty string would
  // still open one.
  options.stdin_pipe = input.has_value();
  options.die_with_program = true;
  auto child = core::Subprocess::spawn(argv, options);
  if (!child) return std::move(child).error();
  // The child reads through a view of `input`, which stays alive as this function's parameter
  // until the call returns.
  auto output = child->communicate_until(std::chrono::steady_clock::now() + deadline, stop,
                                         input ? std::optional<std::string_view>(*input) : std::nullopt);
  if (output) return std::variant<core::Subprocess::Output, Cut>(std::move(*output));
  // A stop and a missed deadline both come back without output. The stop request tells them apart,
  // and wins if both have happened.
  return std::variant<core::Subprocess::Output, Cut>(stop.stop_requested() ? Cut::stopped : Cut::late);
}

std::string late_text(const std::string& command, std::chrono::milliseconds deadline) {
  return fmt::format("{} did not finish within {} ms", command, deadline.count());
}

// Makes the key pair; the failure text for the card, an empty text when stopped, or nothing.
std::optional<std::string> generate_key_pair(const SupportKeyJob& job, std::stop_token stop) {
  logger()->info("Generating new SSH keypair at {}", job.ssh_key_path);
  const auto parent = std::filesystem::path(job.ssh_key_path).parent_path();
  // A bare file name has an empty parent, and then there is no directory to make.
  if (!parent.empty() && !exists(parent.string())) {
    if (auto created = create_key_directory(parent); !created) {
      logger()->error("Failed to create key directory: {}", created.error().message());
      return "Failed to create directory: " + created.error().message();
    }
  }
  // ssh-keygen writes the private key to the given path and the public key beside it with ".pub"
  // added, where register_support_key reads it next.
  auto run = run_bounded(
      {"ssh-keygen", "-t", "ed25519", "-f", job.ssh_key_path, "-N", "", "-C", "terminal-" + job.terminal_id},
      std::nullopt, job.deadlines.support_keygen, stop);
  if (!run) {
    logger()->error("Failed to run ssh-keygen: {}", start_error_text(run.error()));
    return "ssh-keygen not found: " + start_error_text(run.error());
  }
  if (const Cut* cut = std::get_if<Cut>(&*run)) {
    // The empty text still counts as a failure for the caller, which sees the stop request and
    // returns without showing it.
    if (*cut == Cut::stopped) return std::string();
    const std::string text = late_text("ssh-keygen", job.deadlines.support_keygen);
    logger()->error("ssh-keygen failed: {}", text);
    return "Key generation failed: " + text;
  }
  const core::Subprocess::Output* keygen = &std::get<core::Subprocess::Output>(*run);
  if (!keygen->success()) {
    const std::string err = trimmed(core::to_utf8_lossy(keygen->err));
    logger()->error("ssh-keygen failed: {}", err);
    return "Key generation failed: " + err;
  }
  logger()->info("SSH keypair generated successfully");
  return std::nullopt;
}

// Turns ssh's error output into a short text for the card. The first match wins, so "Permission
// denied (publickey)." gives the hint about the registration key; unmatched output is passed on as
// it is.
std::string failure_text(const std::string& err) {
  if (err.find("Permission denied") != std::string::npos) return "Permission denied - check registration key";
  if (err.find("Connection refused") != std::string::npos) return "Connection refused - check VPS host";
  if (err.find("No route to host") != std::string::npos || err.find("Network is unreachable") != std::string::npos) {
    return "Network error - check connection";
  }
  return "Registration failed: " + err;
}

}  // namespace

std::string start_error_text(const core::AppError& error) {
  // Prefers the first cause, and falls back to the error's own message when it has none.
  return error.causes().empty() ? error.message() : error.causes().front();
}

std::optional<std::string> refused_support_target(const std::string& vps_user, const std::string& vps_host) {
  auto unfit = [](const std::string& name) {
    // An empty name passes this check; only a leading dash or an unfit byte is refused.
    if (!name.empty() && name.front() == '-') return true;
    for (const char c : name) {
      // Without the cast, bytes of non-ASCII letters could be negative where char is signed: 0xC3
      // would be -61, fall below 0x20 and be refused.
      const auto byte = static_cast<unsigned char>(c);
      if (byte <= 0x20 || byte == 0x7f) return true;
    }
    return false;
  };
  if (unfit(vps_user)) return "Invalid VPS user";
  if (unfit(vps_host)) return "Invalid VPS host";
  return std::nullopt;
}

void register_support_key(SupportKeyJob job, std::stop_token stop) {
  // Only the private key decides whether a pair is made. If it exists without its ".pub" file, the
  // run ends at the read error below.
  if (!exists(job.ssh_key_path)) {
    if (auto failure = generate_key_pair(job, stop)) {
      // A stop may also arrive just after a real failure, and that failure then stays off the card
      // too.
      if (stop.stop_requested()) return;
      show_failed(job, std::move(*failure));
      return;
    }
  }

  std::string public_key;
  std::optional<std::string> unreadable;
  // File streams need not set errno. Clearing it keeps an older error out of the message, and
  // ENOENT or EIO stands in when it is still zero.
  errno = 0;
  std::ifstream in(job.ssh_key_path + ".pub", std::ios::binary);
  if (!in.is_open()) {
    unreadable = core::os_error_text(errno != 0 ? errno : ENOENT);
  } else {
    public_key.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
      unreadable = core::os_error_text(errno != 0 ? errno : EIO);
    } else if (!core::is_valid_utf8(public_key)) {
      // Checked because the key becomes part of a line of text. Unlike command output, it is
      // refused rather than repaired, as a changed key would be useless.
      unreadable = "stream did not contain valid UTF-8";
    }
  }
  if (unreadable) {
    logger()->error("Failed to read public key: {}", *unreadable);
    show_failed(job, "Failed to read public key: " + *unreadable);
    return;
  }
  // One line of terminal id, space and key. Trimming drops the file's final line feed: id "T1" and
  // "ssh-ed25519 AAAA x" give "T1 ssh-ed25519 AAAA x".
  const std::string payload = job.terminal_id + " " + trimmed(public_key);

  logger()->info("Registering key with {}@{}:{}", job.vps_user, job.vps_host, job.vps_port);
  // The payload goes to ssh's input while its output is read; an ssh that has already gone makes
  // the write fail with EPIPE (SIGPIPE is ignored), and its exit status decides.
  auto run = run_bounded(
      {"ssh", "-T", "-i", job.registration_key_path, "-o", "StrictHostKeyChecking=accept-new", "-o", "BatchMode=yes",
       "-o", "ConnectTimeout=10", "-p", std::to_string(job.vps_port), job.vps_user + "@" + job.vps_host},
      payload, job.deadlines.support_registration, stop);
  if (!run) {
    logger()->error("Failed to spawn SSH: {}", start_error_text(run.error()));
    show_failed(job, "SSH failed: " + start_error_text(run.error()));
    return;
  }
  if (const Cut* cut = std::get_if<Cut>(&*run)) {
    if (*cut == Cut::stopped) return;  // the program is ending: nobody waits for the outcome
    const std::string text = late_text("ssh", job.deadlines.support_registration);
    logger()->error("Key registration failed: {}", text);
    show_failed(job, "Registration failed: " + text);
    return;
  }
  const core::Subprocess::Output& result = std::get<core::Subprocess::Output>(*run);

  logger()->info("Registration stdout: {}", trimmed(core::to_utf8_lossy(result.out)));
  const std::string err = trimmed(core::to_utf8_lossy(result.err));
  logger()->info("Registration stderr: {}", err);

  // Either sign is enough: exit code zero, or "OK" anywhere in the standard output even when ssh
  // ends with another code.
  if (result.success() || result.out.find("OK") != std::string::npos) {
    logger()->info("Key registration successful");
    show_succeeded(job);
    return;
  }
  logger()->error("Key registration failed");
  show_failed(job, failure_text(err));
}

void register_support_key_confirmed(hardware::BuzzerSender buzzer, const config::Settings& settings,
                                    const ui::WeakWindow& window, JobRunner& jobs, CommandDeadlines deadlines) {
  // Has to come first, because the code below dereferences `settings.support` and `vps_host`
  // without testing them again.
  if (!settings.support_configured()) {
    logger()->error("Remote support not configured");
    (void)buzzer.try_send(hardware::BuzzerPattern::Error);
    return;
  }
  const config::SupportSettings& support = *settings.support;
  // Refusals happen on the calling thread, so the card is written directly instead of through a
  // post as in the job.
  auto refuse = [&](std::string message) {
    (void)buzzer.try_send(hardware::BuzzerPattern::Error);
    if (ui::MainWindow* main = window.lock()) {
      main->app_state_global()->set_support_message(QString::fromStdString(message));
      main->app_state_global()->set_support_registering(false);
    }
  };
  if (!support.registration_key_path) {
    logger()->error("Registration key path not configured");
    refuse("Registration key not configured");
    return;
  }
  // Found missing here, the key costs no job and no new key pair.
  if (!exists(*support.registration_key_path)) {
    logger()->error("Registration key not found: {}", *support.registration_key_path);
    refuse("Registration key not found");
    return;
  }
  // Must pass before the job is built, since the job joins user and host into one ssh argument
  // without checking them.
  if (auto refused = refused_support_target(support.vps_user, *support.vps_host)) {
    logger()->error("Refusing remote support target: {}", *refused);
    refuse(*refused);
    return;
  }
  // Set before the job starts, so that the job's closing report, which sets it to false, cannot be
  // overwritten from here.
  if (ui::MainWindow* main = window.lock()) {
    main->app_state_global()->set_support_registering(true);
    main->app_state_global()->set_support_message({});
  }
  // Filled by position, so the order must match the fields of SupportKeyJob. Several neighbours
  // are strings, and swapping two of them would still compile.
  SupportKeyJob job{buzzer,           support.ssh_key_path, settings.terminal.id,
                    support.vps_user, *support.vps_host,    *support.registration_key_path,
                    window,           support.vps_port,     deadlines};
  // The closure owns the job, so nothing refers to the caller's settings or window once this
  // returns; `mutable` lets the job be moved out.
  jobs.start("support-key",
             [job = std::move(job)](std::stop_token stop) mutable { register_support_key(std::move(job), stop); });
}

}  // namespace callbacks
