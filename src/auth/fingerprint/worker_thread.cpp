/*
 * Drives the fingerprint thread through its whole life: bring the sensor up, alternate between
 * commands and finger detection, then give everything back. run() takes at most one command per
 * pass, hands it to handle(), and then looks at the sensor once unless detection is off or the
 * wake-up input reports no finger. start_up() fills port_, sensor_ok_ and wakeup_, on which the
 * loop relies, so it has to come first. release() follows whether the start succeeded or not.
 */
#include "auth/fingerprint/worker_thread.h"

#include <type_traits>
#include <variant>

#include "auth/fingerprint/log.h"
#include "core/owned_thread.h"

namespace auth::fingerprint {

WorkerThread::WorkerThread(std::string port_path, std::uint32_t baud, std::optional<std::uint8_t> wakeup_pin,
                           CommandReceiver commands, EventSender events,
                           std::shared_ptr<std::atomic<bool>> detection_paused, WorkerOptions options,
                           std::stop_token stop)
    : port_path_(std::move(port_path)),
      baud_(baud),
      wakeup_pin_(wakeup_pin),
      commands_(std::move(commands)),
      events_(std::move(events)),
      paused_(std::move(detection_paused)),
      options_(std::move(options)),
      stop_(std::move(stop)) {}

void WorkerThread::run() {
  if (start_up()) {
    while (!stop_.stop_requested()) {
      std::optional<FingerprintCommand> command;
      // Commands put aside earlier arrived before those still in the channel, so they go first and
      // the order of sending is kept.
      if (!deferred_.empty()) {
        command = std::move(deferred_.front());
        deferred_.pop_front();
      } else {
        command = commands_.try_recv();
        if (!command && commands_.is_closed()) {
          log()->info("Command channel disconnected, shutting down");
          break;
        }
      }
      if (command && handle(std::move(*command)) == Next::end) break;

      // Commands are still served in this state, one per idle_poll: at the default 100 ms, three
      // waiting commands are taken with two pauses between them.
      if (paused_->load(std::memory_order_acquire) || !sensor_ok_) {
        (void)led_off(*port_);
        pause(options_.timing.idle_poll);
        continue;
      }
      if (wakeup_) {
        // Only a successful high reading skips the sensor. A failed read falls through to
        // detection_cycle(), so a faulty input costs extra polling but does not switch detection
        // off.
        auto level = wakeup_->read();
        if (level.ok() && *level == hardware::Level::high) {
          pause(options_.timing.wakeup_poll);
          continue;
        }
      }
      detection_cycle();
    }
  }
  release();
}

// False only when the port cannot be opened. A failed reset or check still gives true, because the
// loop goes on serving commands; so does a stop request, which run() sees before its first pass.
bool WorkerThread::start_up() {
  auto logger = log();
  logger->info("Fingerprint thread starting on {} at {} baud", port_path_, baud_);

  auto opened = open_sensor_port(port_path_, baud_, options_.timing.port);
  if (!opened.ok()) {
    const std::string& text = opened.error().plain();
    logger->error("Failed to initialize R503: {}", text);
    (void)events_.send(Error{text});
    return false;
  }
  port_.emplace(std::move(opened).value());
  logger->info("R503 sensor opened successfully");

  logger->info("Performing soft reset...");
  auto reset = soft_reset(port_->fd(), options_.timing.soft_reset, stop_);
  // A stop during the sensor's reboot ends the thread at once, with nothing to report: the reset
  // was cut short, and the program is ending.
  if (stop_.stop_requested()) return true;
  if (!reset.ok()) {
    logger->warn("Soft reset failed: {} (continuing anyway)", reset.error().plain());
  } else {
    logger->info("Soft reset complete");
  }

  // The pause follows the first and second failure only: at the default 500 ms, a silent sensor
  // adds one second of pauses before it is given up.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    logger->info("Check sensor attempt {}/3...", attempt);
    auto check = check_sensor(*port_);
    if (check.ok()) {
      logger->info("Sensor check passed!");
      sensor_ok_ = true;
      break;
    }
    logger->warn("Sensor check attempt {} failed: {}", attempt, check.error().plain());
    if (attempt < 3 && !pause(options_.timing.check_retry)) return true;  // stopped: nothing more to say
  }
  if (!sensor_ok_) {
    logger->error("Sensor check failed after 3 attempts - thread will continue but detection disabled");
  }
  logger->info("R503 fingerprint thread ready (sensor_ok={})", sensor_ok_);
  (void)led_off(*port_);
  claim_wakeup_input();
  return true;
}

void WorkerThread::claim_wakeup_input() {
  if (!wakeup_pin_) return;
  // Without the input the worker simply polls the sensor; no failure here is worth more than a
  // debug line.
  auto gpio = options_.open_gpio ? options_.open_gpio() : hardware::open_gpio();
  if (!gpio.ok()) {
    log()->debug("Wake-up input not available: {}", gpio.error().plain());
    return;
  }
  auto input = (*gpio)->input(*wakeup_pin_, hardware::Pull::up);
  if (!input.ok()) {
    log()->debug("Wake-up input not available: {}", input.error().plain());
    return;
  }
  // Stored only once both exist, so a non-null wakeup_ implies that its controller is held too.
  gpio_ = std::move(gpio).value();
  wakeup_ = std::move(input).value();
}

// Shutdown is the only command that ends the loop. An enrolment runs to its end inside this call,
// so detection stands still meanwhile.
WorkerThread::Next WorkerThread::handle(FingerprintCommand command) {
  auto logger = log();
  return std::visit(
      [&](auto& c) -> Next {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, Enroll>) {
          enroll(c);
        } else if constexpr (std::is_same_v<C, CancelEnrollment>) {
          logger->info("Enrollment cancelled");
          (void)led_off(*port_);
        } else if constexpr (std::is_same_v<C, PauseDetection>) {
          logger->debug("Detection paused");
          // run() tests the flag right after handle() returns, so a pause takes hold in the same
          // pass, before another look at the sensor.
          paused_->store(true, std::memory_order_release);
        } else if constexpr (std::is_same_v<C, ResumeDetection>) {
          logger->debug("Detection resumed");
          paused_->store(false, std::memory_order_release);
        } else if constexpr (std::is_same_v<C, Shutdown>) {
          logger->info("Fingerprint thread shutting down");
          return Next::end;
        } else if constexpr (std::is_same_v<C, ClearTemplates>) {
          if (c.reply.is_closed()) {
            logger->debug("Template erase dropped: nobody waits for it any more");
          } else {
            logger->info("Erasing all templates");
            (void)c.reply.try_send(empty_library(*port_));
          }
        }
        return Next::carry_on;
      },
      command);
}

bool WorkerThread::pause(std::chrono::milliseconds d) {
  return core::sleep_for(stop_, d);
}

// Afterwards port_ is empty and paused_ is null, so nothing that uses them may run again. The
// command channel closes last, when the port has already been let go.
void WorkerThread::release() {
  // The order of release: wake-up input, port, pause flag, event sender, command receiver.
  wakeup_.reset();
  gpio_.reset();
  port_.reset();
  paused_.reset();
  events_.reset();
  deferred_.clear();
  commands_.close();
}

}  // namespace auth::fingerprint
