#pragma once

#include <optional>

#include "auth/fingerprint/worker.h"
#include "callbacks/job_threads.h"
#include "config/settings.h"
#include "core/result.h"
#include "hardware/buzzer.h"

namespace callbacks {

// Erases every fingerprint template on the sensor. While the fingerprint worker runs, the erase
// goes through it (no second reader on the serial line) and a job thread reports the outcome when
// the worker gets to it, which a running enrolment may delay for minutes; the caller never waits.
// Without a running worker the port is opened here for the one command. The outcome is logged and
// sounded; nothing is shown.
void erase_fingerprints(const config::HardwareSettings& hardware,
                        const std::optional<auth::fingerprint::FingerprintWorker>& worker,
                        hardware::BuzzerSender buzzer, JobThreads& jobs);

// The log line and tone of an erase that was tried.
void report_erase(const core::Status& outcome, hardware::BuzzerSender& buzzer);

// The handler of `clear_fingerprints`.
void on_clear_fingerprints(const config::HardwareSettings& hardware,
                           const std::optional<auth::fingerprint::FingerprintWorker>& worker,
                           hardware::BuzzerSender buzzer, JobThreads& jobs);

}  // namespace callbacks
