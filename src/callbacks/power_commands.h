#pragma once

#include <memory>
#include <string>
#include <utility>

#include "callbacks/job_runner.h"
#include "hardware/buzzer.h"

namespace callbacks {

// Asks the service manager to restart ("reboot") or power off ("poweroff") the terminal: half a
// second from now, on a job thread, `systemctl` with that one argument. The command is waited for;
// one that cannot start or ends unsuccessfully is logged as an error.
void start_power_command(JobRunner& jobs, std::string verb);

// The handlers of `request_reboot` and `request_shutdown`: the click tone, a log line, the command.
void on_reboot(hardware::BuzzerSender buzzer, JobRunner& jobs);
void on_shutdown(hardware::BuzzerSender buzzer, JobRunner& jobs);

// The two handlers as the callback registration keeps them.
class OnReboot {
 public:
  OnReboot(hardware::BuzzerSender buzzer, std::shared_ptr<JobRunner> jobs)
      : buzzer_(std::move(buzzer)), jobs_(std::move(jobs)) {}
  void operator()() const { on_reboot(buzzer_, *jobs_); }

 private:
  hardware::BuzzerSender buzzer_;
  std::shared_ptr<JobRunner> jobs_;
};

class OnShutdown {
 public:
  OnShutdown(hardware::BuzzerSender buzzer, std::shared_ptr<JobRunner> jobs)
      : buzzer_(std::move(buzzer)), jobs_(std::move(jobs)) {}
  void operator()() const { on_shutdown(buzzer_, *jobs_); }

 private:
  hardware::BuzzerSender buzzer_;
  std::shared_ptr<JobRunner> jobs_;
};

}  // namespace callbacks
