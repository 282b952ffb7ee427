#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "callbacks/command_deadlines.h"
#include "callbacks/job_runner.h"
#include "config/settings.h"
#include "core/error.h"
#include "hardware/buzzer.h"
#include "ui/post.h"

// Registering the terminal's support key with the support host: the key pair is made with
// ssh-keygen when it is missing, and the public key goes to the host over ssh, authenticated with
// the registration key. The outcome reaches the remote-support card through AppState.
namespace callbacks {

struct SupportKeyJob {
  hardware::BuzzerSender buzzer;
  std::string ssh_key_path;
  std::string terminal_id;
  std::string vps_user;
  std::string vps_host;
  std::string registration_key_path;
  ui::WeakWindow window;
  std::uint16_t vps_port = 22;
  CommandDeadlines deadlines = {};
};

// Why `vps_user` and `vps_host` cannot go onto an ssh command line (a leading "-" would be read as
// an option, white space or control characters as something else than a name), or nothing.
std::optional<std::string> refused_support_target(const std::string& vps_user, const std::string& vps_host);

// The system's own text of a command that could not be started, without the program name around it.
std::string start_error_text(const core::AppError& error);

// The job itself, on a job thread: one log line, one tone and one report to the UI per outcome. A
// stop request ends ssh-keygen or ssh at once, and then nothing is reported.
void register_support_key(SupportKeyJob job, std::stop_token stop = {});

// The confirmed action "register-key", on the UI thread: checks the set-up and starts the job.
void register_support_key_confirmed(hardware::BuzzerSender buzzer, const config::Settings& settings,
                                    const ui::WeakWindow& window, JobRunner& jobs, CommandDeadlines deadlines = {});

}  // namespace callbacks
