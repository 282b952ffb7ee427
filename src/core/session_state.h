#pragma once

#include <chrono>
#include <optional>
#include <shared_mutex>
#include <string>

namespace core {

// The current employee session, shared by the UI callbacks, the background tasks and the
// detection loops. The lock is held only to copy or assign; the last writer wins.
class SessionState {
 public:
  using Clock = std::chrono::steady_clock;

  struct Snapshot {
    std::optional<std::string> current_user_id;  // decimal employee id
    std::optional<Clock::time_point> last_activity;
    bool nfc_enrollment_mode = false;
  };

  Snapshot snapshot() const {
    std::shared_lock lock(mutex_);
    return state_;
  }

  // Assigns members under the exclusive lock; `change` must only assign.
  template <typename F>
  void update(F&& change) {
    std::unique_lock lock(mutex_);
    change(state_);
  }

  // An identification succeeded: the session belongs to `user_id` from now on.
  void begin(std::string user_id, Clock::time_point now = Clock::now()) {
    update([&](Snapshot& s) {
      s.current_user_id = std::move(user_id);
      s.last_activity = now;
    });
  }

  // Forgets the employee (time-out, return to idle, back action).
  void clear() {
    update([](Snapshot& s) {
      s.current_user_id.reset();
      s.last_activity.reset();
    });
  }

  void touch(Clock::time_point now = Clock::now()) {
    update([&](Snapshot& s) { s.last_activity = now; });
  }

 private:
  mutable std::shared_mutex mutex_;
  Snapshot state_;
};

}  // namespace core
