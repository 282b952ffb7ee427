/*
 * Starts the fingerprint thread and gives its owner a handle to command, observe and stop it.
 * Commands go in through a channel and events come out through a broadcast; the receiving end of
 * the first and a copy of the event sender move into the thread. There, run builds a WorkerThread
 * and stays in it until the work ends.
 */
#include "auth/fingerprint/worker.h"

#include <system_error>

#include "auth/fingerprint/log.h"
#include "auth/fingerprint/worker_thread.h"

namespace auth::fingerprint {

// An empty result means either that fingerprints are disabled in the settings or that the thread
// could not be created; only the second is logged.
std::optional<FingerprintWorker> FingerprintWorker::spawn(const config::Settings& settings,
                                                          std::shared_ptr<std::atomic<bool>> detection_paused,
                                                          WorkerOptions options) {
  if (!settings.auth.fingerprint_enabled) return std::nullopt;

  auto [command_tx, command_rx] = core::make_channel<FingerprintCommand>();
  auto [event_tx, first_receiver] = core::make_broadcast<FingerprintEvent>(kEventCapacity);
  { auto discarded = std::move(first_receiver); }

  FingerprintWorker handle;
  const auto& hw = settings.hardware;
  try {
    // The captures copy the settings they need, so the thread does not refer to the caller's
    // settings after spawn returns. event_tx is copied because the handle keeps a sender too.
    handle.thread_ = std::make_shared<core::OwnedThread>(
        "fingerprint worker",
        [path = hw.fingerprint_uart, baud = hw.fingerprint_baud, pin = hw.fingerprint_wakeup_pin,
         commands = std::move(command_rx), events = event_tx, paused = std::move(detection_paused),
         options = std::move(options)](std::stop_token stop) mutable {
          run(std::move(path), baud, pin, std::move(commands), std::move(events), std::move(paused), std::move(options),
              std::move(stop));
        });
  } catch (const std::system_error& e) {
    log()->error("Cannot create the fingerprint thread: {}", e.what());
    return std::nullopt;
  }
  handle.command_tx = std::move(command_tx);
  handle.event_tx = std::move(event_tx);
  return handle;
}

void FingerprintWorker::run(std::string port_path, std::uint32_t baud, std::optional<std::uint8_t> wakeup_pin,
                            CommandReceiver commands, EventSender events,
                            std::shared_ptr<std::atomic<bool>> detection_paused, WorkerOptions options,
                            std::stop_token stop) {
  WorkerThread worker(std::move(port_path), baud, wakeup_pin, std::move(commands), std::move(events),
                      std::move(detection_paused), std::move(options), std::move(stop));
  worker.run();
}

// The request carries its own reply channel, so the answer cannot be mixed up with another
// caller's.
core::Status FingerprintWorker::clear_templates(std::chrono::milliseconds timeout) {
  auto [reply_tx, reply_rx] = core::make_channel<core::Status>(1);
  if (!command_tx.send(ClearTemplates{std::move(reply_tx)})) {
    return core::AppError::msg("Fingerprint worker is not running");
  }
  if (auto outcome = reply_rx.recv_for(timeout)) return std::move(*outcome);
  // Reached without an answer: a closed channel means that the request was dropped, an open one
  // that the time ran out. A timed-out request is not withdrawn, so the templates may still be
  // cleared later.
  if (reply_rx.is_closed()) return core::AppError::msg("Fingerprint worker is not running");
  return core::AppError::msg("Fingerprint worker did not answer in time");
}

bool FingerprintWorker::wait_finished(std::chrono::milliseconds timeout) const {
  // A handle without a thread counts as finished, here and in stop.
  return !thread_ || thread_->wait_finished(timeout);
}

bool FingerprintWorker::stop(std::chrono::milliseconds deadline) {
  return !thread_ || thread_->stop(deadline);
}

}  // namespace auth::fingerprint
