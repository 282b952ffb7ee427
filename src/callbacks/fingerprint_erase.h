#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "auth/fingerprint/worker.h"
#include "callbacks/job_runner.h"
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
                        hardware::BuzzerSender buzzer, JobRunner& jobs);

// The log line and tone of an erase that was tried.
void report_erase(const core::Status& outcome, hardware::BuzzerSender& buzzer);

// The handler of `clear_fingerprints`: a log line, then the erase.
void on_clear_fingerprints(const config::HardwareSettings& hardware,
                           const std::optional<auth::fingerprint::FingerprintWorker>& worker,
                           hardware::BuzzerSender buzzer, JobRunner& jobs);

class OnClearFingerprints {
 public:
  OnClearFingerprints(hardware::BuzzerSender buzzer, config::HardwareSettings hardware,
                      std::optional<auth::fingerprint::FingerprintWorker> worker, std::shared_ptr<JobRunner> jobs)
      : buzzer_(std::move(buzzer)),
        hardware_(std::move(hardware)),
        worker_(std::move(worker)),
        jobs_(std::move(jobs)) {}
  void operator()() const { on_clear_fingerprints(hardware_, worker_, buzzer_, *jobs_); }

 private:
  hardware::BuzzerSender buzzer_;
  config::HardwareSettings hardware_;
  std::optional<auth::fingerprint::FingerprintWorker> worker_;
  std::shared_ptr<JobRunner> jobs_;
};

}  // namespace callbacks
