#pragma once

#include <memory>
#include <string>
#include <utility>

#include "callbacks/command_deadlines.h"
#include "callbacks/job_runner.h"
#include "hardware/buzzer.h"

namespace callbacks {

// Asks the service manager to restart ("reboot") or power off ("poweroff") the terminal: half a
// second from now, on a job thread, `systemctl` with that one argument. The command is waited for
// up to `deadline`; one that cannot start, ends unsuccessfully or misses the deadline is logged as
// an error.
void start_power_command(JobRunner& jobs, std::string verb,
                         std::chrono::milliseconds deadline = CommandDeadlines{}.power_command);

// The handlers of `request_reboot` and `request_shutdown`: the click tone, a log line, the command.
void on_reboot(hardware::BuzzerSender buzzer, JobRunner& jobs);
void on_shutdown(hardware::BuzzerSender buzzer, JobRunner& jobs);

// The handler of `request_reboot` or `request_shutdown` (`on_reboot` or `on_shutdown`) as the
// callback registration keeps it.
class OnPowerRequest {
 public:
  using Handler = void (*)(hardware::BuzzerSender, JobRunner&);

  OnPowerRequest(Handler handler, hardware::BuzzerSender buzzer, std::shared_ptr<JobRunner> jobs)
      : handler_(handler), buzzer_(std::move(buzzer)), jobs_(std::move(jobs)) {}
  void operator()() const { handler_(buzzer_, *jobs_); }

 private:
  Handler handler_;
  hardware::BuzzerSender buzzer_;
  std::shared_ptr<JobRunner> jobs_;
};

}  // namespace callbacks
