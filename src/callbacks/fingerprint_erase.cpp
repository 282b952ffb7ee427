/*
 * Clears the sensor's template library by one of two routes. With a worker that accepts the
 * command, a job thread waits for the reply; otherwise the port is opened and the command run on
 * the caller's thread. Both routes report through report_erase(), except when the port cannot be
 * opened or a shutdown interrupts the wait.
 */
#include "callbacks/fingerprint_erase.h"

#include <memory>
#include <utility>

#include "auth/fingerprint/operations.h"
#include "auth/fingerprint/sensor_port.h"
#include "core/logging.h"

namespace callbacks {
namespace {

auto logger() {
  return core::log::module("callbacks");
}

// Must run only when no worker holds the serial line. It blocks the caller until the sensor
// command is done.
void erase_directly(const config::HardwareSettings& hardware, hardware::BuzzerSender& buzzer) {
  auto port = auth::fingerprint::open_sensor_port(hardware.fingerprint_uart, hardware.fingerprint_baud);
  if (!port.ok()) {
    (void)buzzer.send(hardware::BuzzerPattern::Error);
    logger()->warn("Could not initialize fingerprint reader: {}", port.error().plain());
    return;
  }
  report_erase(auth::fingerprint::empty_library(*port), buzzer);
}  // the port is closed here

}  // namespace

// May be called from a job thread, so it keeps to the log and the buzzer and touches no UI.
void report_erase(const core::Status& outcome, hardware::BuzzerSender& buzzer) {
  if (outcome.ok()) {
    (void)buzzer.send(hardware::BuzzerPattern::Success);
    logger()->info("All fingerprints cleared from sensor");
  } else {
    (void)buzzer.send(hardware::BuzzerPattern::Error);
    logger()->error("Failed to clear fingerprints: {}", outcome.error().plain());
  }
}

void erase_fingerprints(const config::HardwareSettings& hardware,
                        const std::optional<auth::fingerprint::FingerprintWorker>& worker,
                        hardware::BuzzerSender buzzer, JobRunner& jobs) {
  if (worker) {
    auto [reply_tx, reply_rx] = core::make_channel<core::Status>(1);
    auth::fingerprint::FingerprintWorker handle = *worker;
    // A refused command falls through to the direct route below.
    if (handle.send(auth::fingerprint::ClearTemplates{std::move(reply_tx)})) {
      // A job is a std::function, which needs a copyable closure, so the receiver is held through
      // a shared pointer.
      auto reply = std::make_shared<core::Receiver<core::Status>>(std::move(reply_rx));
      jobs.start("fingerprint erase", [reply, buzzer](std::stop_token stop) mutable {
        auto outcome = reply->recv(stop);
        // No outcome means either that a stop was requested or that the reply channel closed
        // unanswered; only the second counts as a failed erase.
        if (!outcome) {
          if (stop.stop_requested()) return;  // shutting down: the worker goes too
          outcome = core::AppError::msg("Fingerprint worker is not running");
        }
        report_erase(*outcome, buzzer);
      });
      return;
    }
    // The worker has ended (its sensor never came up): the line is free.
  }
  erase_directly(hardware, buzzer);
}

void on_clear_fingerprints(const config::HardwareSettings& hardware,
                           const std::optional<auth::fingerprint::FingerprintWorker>& worker,
                           hardware::BuzzerSender buzzer, JobRunner& jobs) {
  logger()->info("Admin requested to clear all fingerprints");
  erase_fingerprints(hardware, worker, std::move(buzzer), jobs);
}

}  // namespace callbacks
