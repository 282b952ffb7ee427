#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include <spdlog/common.h>

#include "auth/fingerprint/worker.h"

namespace auth::fingerprint {

// The state of the running worker thread; never shared with other threads except through the
// two channels and the pause flag.
class WorkerThread {
 public:
  WorkerThread(std::string port_path, std::uint32_t baud, std::optional<std::uint8_t> wakeup_pin,
               CommandReceiver commands, EventSender events, std::shared_ptr<std::atomic<bool>> detection_paused,
               WorkerOptions options, std::stop_token stop);

  void run();

 private:
  enum class Next { carry_on, end };

  bool start_up();
  void claim_wakeup_input();
  Next handle(FingerprintCommand command);
  void release();

  // One look at the sensor for a finger, with the pause that follows its outcome.
  void detection_cycle();
  // What went wrong in the detection cycle, logged at `level` when it starts or changes and at
  // DEBUG while it repeats: a sensor that stops answering is retried every cycle.
  enum class Trouble { none, capture, conversion, search, unknown_finger };
  void report(Trouble trouble, spdlog::level::level_enum level, const std::string& line);
  // The finger left the sensor or a capture worked again: the next trouble is news.
  void clear_trouble();

  // The whole enrolment, always ending with one EnrollComplete.
  void enroll(const Enroll& request);
  core::Status enroll_placements(std::uint16_t slot);
  core::Status placement(int p);
  void progress(int step);

  // Takes waiting commands during an enrolment: a cancellation (or Shutdown, or every sender
  // gone) stops it; anything else is kept for afterwards, in order.
  bool cancel_requested();
  // Sleeps up to `d`, ending early on a stop request; false when woken by it.
  bool pause(std::chrono::milliseconds d);
  // Sleeps up to `d`, ending early when the enrolment is cancelled.
  void hold(std::chrono::milliseconds d);
  FingerPoll enrol_poll();
  FingerPoll detection_poll();

  std::string port_path_;
  std::uint32_t baud_;
  std::optional<std::uint8_t> wakeup_pin_;
  CommandReceiver commands_;
  EventSender events_;
  std::shared_ptr<std::atomic<bool>> paused_;
  WorkerOptions options_;
  std::stop_token stop_;

  std::optional<SensorPort> port_;
  std::unique_ptr<hardware::GpioController> gpio_;
  std::unique_ptr<hardware::GpioInput> wakeup_;
  bool sensor_ok_ = false;
  bool cancelled_ = false;
  Trouble trouble_ = Trouble::none;
  std::deque<FingerprintCommand> deferred_;
};

}  // namespace auth::fingerprint
