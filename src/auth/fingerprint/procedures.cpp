// The two procedures of the worker thread: the detection cycle and the enrolment.
#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "auth/fingerprint/log.h"
#include "auth/fingerprint/worker_thread.h"

namespace auth::fingerprint {

namespace {

constexpr const char* kCancelled = "Enrollment cancelled";
// The progress numbers depend on this count: the placements send steps 0 to 16 and storing sends
// 17 and 18, so a change here must be matched there.
constexpr int kPlacements = 6;

}  // namespace

// One pass: capture, convert, search, then answer with light and event. trouble_ carries over
// between passes, so a lasting condition is logged at full level only when it begins.
void WorkerThread::detection_cycle() {
  auto logger = log();
  const auto& t = options_.timing;
  SensorPort& port = *port_;

  auto finger = capture_image(port);
  if (!finger.ok()) {
    report(Trouble::capture, spdlog::level::warn, fmt::format("GenImage error: {}", finger.error().plain()));
    pause(t.cycle_pause);
    return;
  }
  // A working capture disproves only capture trouble. The other kinds stay set, so a finger left
  // in place does not log them at full level again in the next pass.
  if (trouble_ == Trouble::capture) {
    logger->info("Fingerprint sensor answers again");
    clear_trouble();
  }
  // An empty sensor ends the episode: the next unrecognized finger is logged at full level again.
  if (!*finger) {
    clear_trouble();
    pause(t.cycle_pause);
    return;
  }
  // Buffer 1, because search_library compares that one.
  if (auto converted = image_to_template(port, 1); !converted.ok()) {
    // The next capture follows at once.
    report(Trouble::conversion, spdlog::level::warn, fmt::format("Img2Tz error: {}", converted.error().plain()));
    return;
  }

  auto found = search_library(port);
  if (!found.ok()) {
    report(Trouble::search, spdlog::level::warn, fmt::format("Search error: {}", found.error().plain()));
    (void)led_flash_red(port);
    pause(t.search_error_hold);
  } else if (!found->has_value()) {
    // Once per finger laid on: one left in place is searched again after each removal wait.
    report(Trouble::unknown_finger, spdlog::level::info, "Fingerprint not recognized");
    (void)led_flash_red(port);
    (void)wait_for_finger_removal(port, t.no_match_removal, detection_poll());
    pause(t.no_match_hold);
  } else {
    const std::uint16_t slot = **found;
    // Every match identifies the employee anew, so each is logged.
    logger->info("Fingerprint matched: slot {}", slot);
    clear_trouble();
    (void)led_steady_blue(port);
    (void)events_.send(Match{slot});
    (void)wait_for_finger_removal(port, t.match_removal, detection_poll());
    pause(t.match_hold);
  }
  (void)led_off(port);
  pause(t.cycle_pause);
}

// The comparison must come before trouble_ is overwritten. Only the latest trouble is remembered,
// so an alternation such as search, unknown finger, search is logged at full level three times.
void WorkerThread::report(Trouble trouble, spdlog::level::level_enum level, const std::string& line) {
  log()->log(trouble == trouble_ ? spdlog::level::debug : level, line);
  trouble_ = trouble;
}

void WorkerThread::clear_trouble() {
  trouble_ = Trouble::none;
}

// Sends exactly one EnrollComplete on each path: invalid id, cancelled, stored or failed.
void WorkerThread::enroll(const Enroll& request) {
  auto logger = log();
  const auto slot = slot_for_user(request.user_id);
  if (!slot) {
    // A negative id has no slot; taking its remainder would wrap to a slot beyond the library.
    const std::string text = fmt::format("Invalid employee id: {}", request.user_id);
    logger->error("Enrollment failed: {}", text);
    (void)events_.send(EnrollComplete{text, 0, false});
    return;
  }

  logger->info("Starting enrollment for {} (slot {})", request.user_name, *slot);
  // Reset first, because cancel_requested returns true at once while this is set. The deletion
  // that follows is final: if the enrolment is then cancelled or fails, the slot's earlier
  // template is not restored.
  cancelled_ = false;
  (void)delete_template(*port_, *slot);

  auto outcome = enroll_placements(*slot);
  // Tested before the outcome, because a cancel during a finger wait comes back as the error "Wait
  // interrupted" and would otherwise be reported as a failure.
  if (cancelled_) {
    logger->info("Enrollment cancelled");
    (void)led_off(*port_);
    (void)events_.send(EnrollComplete{std::string(kCancelled), *slot, false});
  } else if (outcome.ok()) {
    logger->info("Enrollment completed successfully for slot {}", *slot);
    sensor_ok_ = true;
    (void)events_.send(EnrollComplete{std::nullopt, *slot, true});
  } else {
    logger->error("Enrollment failed: {}", outcome.error().plain());
    (void)events_.send(EnrollComplete{outcome.error().plain(), *slot, false});
  }
  cancelled_ = false;
}

// The first failing step ends the enrolment with its error. The placements gather the model in
// buffer 1, the one store_template writes to the slot.
core::Status WorkerThread::enroll_placements(std::uint16_t slot) {
  for (int p = 1; p <= kPlacements; ++p) {
    if (auto status = placement(p); !status.ok()) return status;
  }
  // Last chance to give up: once the template is stored, the enrolment counts as done.
  if (cancel_requested()) return core::AppError::msg(kCancelled);
  SensorPort& port = *port_;
  progress(17);
  if (auto stored = store_template(port, slot); !stored.ok()) return stored;
  progress(18);
  if (auto lit = led_steady_blue(port); !lit.ok()) return lit;
  pause(options_.timing.stored_hold);
  return led_off(port);
}

core::Status WorkerThread::placement(int p) {
  const auto& t = options_.timing;
  SensorPort& port = *port_;
  // Three steps per placement: the first sends 0, 1 and 2, the fifth 12, 13 and 14, and the sixth
  // only 15 and 16.
  const int base = 3 * (p - 1);

  if (cancel_requested()) return core::AppError::msg(kCancelled);
  progress(base);
  if (auto lit = led_breathing(port); !lit.ok()) return lit;
  auto finger = wait_for_finger(port, t.finger_limit, enrol_poll());
  if (!finger.ok()) return finger.error();
  if (!*finger) {
    if (auto flashed = led_flash_red(port); !flashed.ok()) return flashed;
    return core::AppError::msg("Timeout waiting for finger");
  }
  progress(base + 1);
  // The first image goes to buffer 1 and later ones to buffer 2, so that create_model merges the
  // new features with those gathered so far. Six placements make five merges.
  if (auto converted = image_to_template(port, p == 1 ? 1 : 2); !converted.ok()) return converted;
  if (p > 1) {
    if (auto merged = create_model(port); !merged.ok()) return merged;
  }
  // No capture follows the last placement, so the finger need not be lifted.
  if (p == kPlacements) return {};

  progress(base + 2);
  if (auto dark = led_off(port); !dark.ok()) return dark;
  if (auto lifted = wait_for_finger_removal(port, t.lift_limit, enrol_poll()); !lifted.ok()) return lifted;
  hold(t.lift_hold);
  return {};
}

void WorkerThread::progress(int step) {
  (void)events_.send(EnrollProgress{static_cast<std::uint8_t>(step)});
}

// Asking has side effects: it takes waiting commands off the queue. Once the answer is true it
// stays true until enroll resets cancelled_, so the nested steps all see the same cancel.
bool WorkerThread::cancel_requested() {
  if (cancelled_) return true;
  while (auto command = commands_.try_recv()) {
    if (std::holds_alternative<CancelEnrollment>(*command)) {
      cancelled_ = true;
      return true;
    }
    // Shutdown ends the enrolment too; it is kept so that the loop ends the worker afterwards.
    const bool shutdown = std::holds_alternative<Shutdown>(*command);
    // Commands other than a cancel are kept in arrival order. Their type has to be tested before
    // this move.
    deferred_.push_back(std::move(*command));
    if (shutdown) {
      cancelled_ = true;
      return true;
    }
  }
  // Nobody can send a command any more, or the owner stops the thread: the program is going away.
  if (commands_.is_closed() || stop_.stop_requested()) cancelled_ = true;
  return cancelled_;
}

// Waits in slices of at most 20 ms and looks for a cancel between them: 50 ms becomes about 20, 20
// and 10. A cancel ends the wait without an error; the check at the start of the next placement
// turns it into one.
void WorkerThread::hold(std::chrono::milliseconds d) {
  constexpr auto kSlice = std::chrono::milliseconds(20);
  const auto until = std::chrono::steady_clock::now() + d;
  while (!cancel_requested()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds(0)) return;
    pause(std::min(left, kSlice));
  }
}

// Watches only the stop token and leaves commands in the queue. The callback holds this, so the
// poll must not outlive the worker.
FingerPoll WorkerThread::detection_poll() {
  return FingerPoll{options_.timing.finger_poll, [this] { return stop_.stop_requested(); }};
}

// Here the callback takes commands off the queue, so a cancel is noticed before the next capture
// and not only after the finger limit.
FingerPoll WorkerThread::enrol_poll() {
  return FingerPoll{options_.timing.finger_poll, [this] { return cancel_requested(); }};
}

}  // namespace auth::fingerprint
