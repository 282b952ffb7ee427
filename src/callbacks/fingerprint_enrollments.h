#pragma once

#include <QTimer>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "auth/fingerprint/worker.h"

namespace callbacks {

// The enrolments sent to the fingerprint worker, and the worker's events sorted to them.
//
// Worker events name no command. The worker takes its Enroll commands one after the other and ends
// each with exactly one EnrollComplete, so every progress and completion belongs to the oldest
// enrolment sent and not yet complete. The event receiver is subscribed before a command is sent
// while none is outstanding (so no earlier completion can still arrive) and dropped once none is
// outstanding again, which keeps the count exact. The slot cannot tell enrolments apart: the same
// employee starting again gets the same slot.
//
// An enrolment whose job has gone (cancelled, superseded, out of time) keeps its place until its
// completion passes, and its events reach nobody. The receiver is looked at every `poll_period`
// while anything is outstanding. UI thread only.
class FingerprintEnrollments {
 public:
  struct Listener {
    std::function<void(std::uint8_t step)> progress;
    std::function<void(const auth::fingerprint::EnrollComplete&)> complete;
    std::function<void(const std::string& message)> error;  // the worker's error events meanwhile
  };

  explicit FingerprintEnrollments(std::optional<auth::fingerprint::FingerprintWorker> worker,
                                  std::chrono::milliseconds poll_period = std::chrono::milliseconds(100));
  FingerprintEnrollments(const FingerprintEnrollments&) = delete;
  FingerprintEnrollments& operator=(const FingerprintEnrollments&) = delete;

  bool has_worker() const { return worker_.has_value(); }

  // Sends the command; its events go to `listener` from now on. Nothing when there is no worker or
  // it has ended (the command was not sent).
  std::optional<std::uint64_t> enroll(auth::fingerprint::Enroll command, Listener listener);

  // The events of enrolment `id` reach nobody from now on.
  void forget(std::uint64_t id);

  // Asks the worker to end the enrolment it is running (it ignores the request when idle). False
  // when there is no worker or it has ended.
  bool cancel();

  // Enrolments sent whose completion has not passed yet.
  std::size_t outstanding() const { return pending_.size(); }

 private:
  struct Pending {
    std::uint64_t id;
    std::optional<Listener> listener;  // none once forgotten
  };

  void poll();
  void give_up_all();  // after lost events: no listener can be told its events for sure
  void drop_receiver_when_done();

  std::optional<auth::fingerprint::FingerprintWorker> worker_;
  std::optional<auth::fingerprint::EventReceiver> events_;
  std::deque<Pending> pending_;
  std::uint64_t last_id_ = 0;
  QTimer timer_;
};

}  // namespace callbacks
