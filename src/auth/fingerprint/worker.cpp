#include "auth/fingerprint/worker.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "auth/fingerprint/log.h"
#include "auth/fingerprint/worker_thread.h"

namespace auth::fingerprint {

// Set by the thread as its last act, so that a handle can wait for the end of a detached thread.
struct FingerprintWorker::Finished {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;

  void set() {
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    cv.notify_all();
  }
};

std::optional<FingerprintWorker> FingerprintWorker::spawn(const config::Settings& settings,
                                                          std::shared_ptr<std::atomic<bool>> detection_paused,
                                                          WorkerOptions options) {
  if (!settings.auth.fingerprint_enabled) return std::nullopt;

  auto [command_tx, command_rx] = core::make_channel<FingerprintCommand>();
  auto [event_tx, first_receiver] = core::make_broadcast<FingerprintEvent>(kEventCapacity);
  { auto discarded = std::move(first_receiver); }

  FingerprintWorker handle;
  handle.finished_ = std::make_shared<Finished>();
  const auto& hw = settings.hardware;
  try {
    std::thread thread([path = hw.fingerprint_uart, baud = hw.fingerprint_baud, pin = hw.fingerprint_wakeup_pin,
                        commands = std::move(command_rx), events = event_tx, paused = std::move(detection_paused),
                        options = std::move(options), finished = handle.finished_]() mutable {
      run(std::move(path), baud, pin, std::move(commands), std::move(events), std::move(paused), std::move(options));
      finished->set();
    });
    thread.detach();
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
                            std::shared_ptr<std::atomic<bool>> detection_paused, WorkerOptions options) {
  WorkerThread worker(std::move(port_path), baud, wakeup_pin, std::move(commands), std::move(events),
                      std::move(detection_paused), std::move(options));
  worker.run();
}

core::Status FingerprintWorker::clear_templates(std::chrono::milliseconds timeout) {
  auto [reply_tx, reply_rx] = core::make_channel<core::Status>(1);
  if (!command_tx.send(ClearTemplates{std::move(reply_tx)})) {
    return core::AppError::msg("Fingerprint worker is not running");
  }
  if (auto outcome = reply_rx.recv_for(timeout)) return std::move(*outcome);
  if (reply_rx.is_closed()) return core::AppError::msg("Fingerprint worker is not running");
  return core::AppError::msg("Fingerprint worker did not answer in time");
}

bool FingerprintWorker::wait_finished(std::chrono::milliseconds timeout) const {
  if (!finished_) return true;
  std::unique_lock lock(finished_->mutex);
  return finished_->cv.wait_for(lock, timeout, [&] { return finished_->done; });
}

}  // namespace auth::fingerprint
