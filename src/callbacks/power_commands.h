#pragma once

#include <string>

#include "callbacks/job_threads.h"
#include "hardware/buzzer.h"

namespace callbacks {

// Asks the service manager to restart ("reboot") or power off ("poweroff") the terminal: half a
// second from now, on a job thread, `systemctl` with that one argument. The command is waited for;
// one that cannot start or ends unsuccessfully is logged as an error.
void start_power_command(JobThreads& jobs, std::string verb);

// The handlers of `request_reboot` and `request_shutdown`: the click tone, a log line, the command.
void on_reboot(hardware::BuzzerSender buzzer, JobThreads& jobs);
void on_shutdown(hardware::BuzzerSender buzzer, JobThreads& jobs);

}  // namespace callbacks
