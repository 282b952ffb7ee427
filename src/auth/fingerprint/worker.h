#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "auth/fingerprint/messages.h"
#include "auth/fingerprint/operations.h"
#include "auth/fingerprint/sensor_port.h"
#include "config/settings.h"
#include "core/broadcast.h"
#include "core/channel.h"
#include "core/owned_thread.h"
#include "core/result.h"
#include "hardware/gpio.h"

namespace auth::fingerprint {

// Events held for receivers that fall behind.
inline constexpr std::size_t kEventCapacity = 32;

// Every wait of the worker. The defaults are the sensor's; tests shorten them.
struct WorkerTiming {
  PortTiming port;
  SoftResetTiming soft_reset;
  std::chrono::milliseconds check_retry{500};        // between failed sensor checks
  std::chrono::milliseconds idle_poll{100};          // detection off: LED off, then this pause
  std::chrono::milliseconds wakeup_poll{200};        // wake-up input says no finger
  std::chrono::milliseconds cycle_pause{200};        // after a detection cycle
  std::chrono::milliseconds search_error_hold{500};  // red flash after a failed search
  std::chrono::milliseconds no_match_removal{2000};  // finger-lift wait after an unknown finger
  std::chrono::milliseconds no_match_hold{300};
  std::chrono::milliseconds match_removal{3000};  // finger-lift wait after a match
  std::chrono::milliseconds match_hold{500};
  std::chrono::milliseconds finger_poll{100};     // between captures of a finger wait
  std::chrono::milliseconds finger_limit{10000};  // per enrolment placement
  std::chrono::milliseconds lift_limit{5000};     // per lift between placements
  std::chrono::milliseconds lift_hold{500};       // after each lift
  std::chrono::milliseconds stored_hold{500};     // blue light after storing
};

using GpioOpener = std::function<core::Result<std::unique_ptr<hardware::GpioController>>()>;

struct WorkerOptions {
  WorkerTiming timing;
  GpioOpener open_gpio;  // empty: the board's GPIO character device
};

using CommandSender = core::Sender<FingerprintCommand>;
using CommandReceiver = core::Receiver<FingerprintCommand>;
using EventSender = core::BroadcastSender<FingerprintEvent>;
using EventReceiver = core::BroadcastReceiver<FingerprintEvent>;

// The handle of the worker thread that owns the sensor. Copies share the thread; the thread ends
// on Shutdown, when every command sender is gone, or on `stop`. The last copy to go stops and
// joins the thread, so no worker outlives its handles.
class FingerprintWorker {
 public:
  // Starts the worker when fingerprints are enabled; nothing otherwise (and nothing when the
  // thread cannot be created). `detection_paused` is set and cleared by the worker only.
  static std::optional<FingerprintWorker> spawn(const config::Settings& settings,
                                                std::shared_ptr<std::atomic<bool>> detection_paused,
                                                WorkerOptions options = {});

  // The thread body: opens and checks the sensor, then serves commands and watches for fingers
  // until Shutdown or until every command sender is gone. Returns when the worker ends.
  static void run(std::string port_path, std::uint32_t baud, std::optional<std::uint8_t> wakeup_pin,
                  CommandReceiver commands, EventSender events, std::shared_ptr<std::atomic<bool>> detection_paused,
                  WorkerOptions options = {}, std::stop_token stop = {});

  // Queues a command; never blocks. False once the worker has ended.
  bool send(FingerprintCommand command) { return command_tx.send(std::move(command)); }

  // A receiver of every event broadcast from now on.
  EventReceiver subscribe() const { return event_tx.subscribe(); }

  // Erases every template through the worker and waits up to `timeout` for the outcome. When the
  // time runs out the request is withdrawn: the worker then skips it.
  core::Status clear_templates(std::chrono::milliseconds timeout);

  // True once the worker thread has ended, waiting up to `timeout` for it.
  bool wait_finished(std::chrono::milliseconds timeout) const;

  // Ends the worker from outside (any wait of it ends within about 100 ms) and joins it. True
  // when it ended within `deadline`.
  bool stop(std::chrono::milliseconds deadline = std::chrono::milliseconds(1000));

  CommandSender command_tx;
  EventSender event_tx;

 private:
  std::shared_ptr<core::OwnedThread> thread_;
};

}  // namespace auth::fingerprint
