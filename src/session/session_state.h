#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

namespace session {

// The current employee session, shared by the UI callbacks, the background tasks and the
// detection loops. The lock is held only to copy or assign.
//
// Two counters keep late results from overwriting newer ones. `generation` changes whenever the
// session begins or is cleared, so a UI job can tell whether the session it was made for is still
// the current one. Every identification takes a ticket when it starts; only the result of the most
// recently started identification may begin a session, so a slow answer never replaces the session
// of a card, finger or PIN presented after it.
class SessionState {
 public:
  using Clock = std::chrono::steady_clock;

  struct Snapshot {
    std::optional<std::string> current_user_id;  // decimal employee id
    std::optional<Clock::time_point> last_activity;
    bool nfc_enrollment_mode = false;
    std::uint64_t generation = 0;
    // Which arming of card enrolment is the current one. Every arming moves it on, and so does every
    // end of one by cancel or with its session, so a card taken under an earlier arming can tell
    // that its results are no longer wanted.
    std::uint64_t nfc_enrollment_arming = 0;
  };

  Snapshot snapshot() const {
    std::shared_lock lock(mutex_);
    return state_;
  }

  std::uint64_t generation() const {
    std::shared_lock lock(mutex_);
    return state_.generation;
  }

  // Assigns members under the exclusive lock; `change` must only assign.
  template <typename F>
  void update(F&& change) {
    std::unique_lock lock(mutex_);
    change(state_);
  }

  // An identification starts; the ticket identifies it when its result arrives.
  std::uint64_t start_identification() {
    std::unique_lock lock(mutex_);
    return ++tickets_;
  }

  // True while no identification started after the one holding `ticket`.
  bool is_latest_identification(std::uint64_t ticket) const {
    std::shared_lock lock(mutex_);
    return ticket == tickets_;
  }

  // The identification holding `ticket` succeeded: the session belongs to `user_id` from now on,
  // unless a later identification started meanwhile. Returns the new generation, or nothing when
  // the result came too late.
  std::optional<std::uint64_t> begin_identified(std::uint64_t ticket, std::string user_id,
                                                Clock::time_point now = Clock::now()) {
    std::unique_lock lock(mutex_);
    if (ticket != tickets_) return std::nullopt;
    begin_locked(std::move(user_id), now);
    return state_.generation;
  }

  // An identification succeeded that supersedes every one still under way.
  std::uint64_t begin(std::string user_id, Clock::time_point now = Clock::now()) {
    std::unique_lock lock(mutex_);
    ++tickets_;
    begin_locked(std::move(user_id), now);
    return state_.generation;
  }

  // Forgets the employee (time-out, return to idle, back action); a card enrolment under way for
  // that employee ends with the session. Returns the new generation.
  std::uint64_t clear() {
    std::unique_lock lock(mutex_);
    clear_locked();
    return state_.generation;
  }

  // Forgets the employee of the session `generation` if that session is still the current one;
  // true when it did.
  bool clear_if_current(std::uint64_t generation) {
    std::unique_lock lock(mutex_);
    if (state_.generation != generation) return false;
    clear_locked();
    return true;
  }

  // Clears the session when its last activity lies at least `timeout` whole seconds back; the test
  // and the clearing happen under one lock, so a session begun meanwhile is never cleared. Returns
  // the new generation when it cleared.
  std::optional<std::uint64_t> clear_if_idle_for(std::chrono::seconds timeout, Clock::time_point now = Clock::now()) {
    std::unique_lock lock(mutex_);
    if (!state_.last_activity) return std::nullopt;
    const auto idle = now > *state_.last_activity ? now - *state_.last_activity : Clock::duration::zero();
    if (std::chrono::duration_cast<std::chrono::seconds>(idle) < timeout) return std::nullopt;
    clear_locked();
    return state_.generation;
  }

  // A session other than the one of `generation` holds an employee.
  bool newer_session_than(std::uint64_t generation) const {
    std::shared_lock lock(mutex_);
    return state_.generation != generation && state_.current_user_id.has_value();
  }

  // Arms card enrolment for the identified employee and suspends the time-out (no last activity).
  // The check and the arming happen under one lock, so a session cleared meanwhile never leaves the
  // mode armed without an employee. False, changing nothing, when nobody is identified.
  bool arm_nfc_enrollment() {
    std::unique_lock lock(mutex_);
    if (!state_.current_user_id) return false;
    state_.last_activity.reset();
    state_.nfc_enrollment_mode = true;
    ++state_.nfc_enrollment_arming;
    return true;
  }

  // The employee cancelled card enrolment: disarmed, and the time-out counts from `now` again
  // (only while an employee is identified; an empty session has nothing to time out).
  void cancel_nfc_enrollment(Clock::time_point now = Clock::now()) {
    std::unique_lock lock(mutex_);
    state_.nfc_enrollment_mode = false;
    ++state_.nfc_enrollment_arming;
    if (state_.current_user_id) state_.last_activity = now;
  }

  // The card enrolment armed as `arming` in the session `generation` is still the current one.
  bool is_current_nfc_enrollment(std::uint64_t generation, std::uint64_t arming) const {
    std::shared_lock lock(mutex_);
    return state_.generation == generation && state_.nfc_enrollment_arming == arming;
  }

  void touch(Clock::time_point now = Clock::now()) {
    update([&](Snapshot& s) { s.last_activity = now; });
  }

 private:
  void begin_locked(std::string user_id, Clock::time_point now) {
    state_.current_user_id = std::move(user_id);
    state_.last_activity = now;
    state_.nfc_enrollment_mode = false;
    ++state_.nfc_enrollment_arming;
    ++state_.generation;
  }
  void clear_locked() {
    state_.current_user_id.reset();
    state_.last_activity.reset();
    state_.nfc_enrollment_mode = false;
    ++state_.nfc_enrollment_arming;
    ++state_.generation;
  }

  mutable std::shared_mutex mutex_;
  Snapshot state_;
  std::uint64_t tickets_ = 0;
};

}  // namespace session
