/*
 * Matches the worker's nameless events to the commands sent, purely by order. enroll() subscribes,
 * sends and queues a listener; a timer then calls poll(), which hands progress and errors to the
 * front entry and removes it on completion. Receiver and timer exist for the queue: both stop when
 * it runs empty and start again with the next command.
 */
#include "callbacks/fingerprint_enrollments.h"

#include <utility>
#include <variant>

#include "core/logging.h"

namespace callbacks {
namespace {

namespace fp = auth::fingerprint;

auto logger() {
  return core::log::module("callbacks");
}

}  // namespace

FingerprintEnrollments::FingerprintEnrollments(std::optional<fp::FingerprintWorker> worker,
                                               std::chrono::milliseconds poll_period)
    : worker_(std::move(worker)) {
  timer_.setInterval(poll_period);
  QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
}

std::optional<std::uint64_t> FingerprintEnrollments::enroll(fp::Enroll command, Listener listener) {
  if (!worker_) return std::nullopt;
  // Subscribed before sending: the completion of this command cannot pass unseen.
  if (!events_) events_.emplace(worker_->subscribe());
  if (!worker_->send(std::move(command))) {
    // Gives up a receiver subscribed just above, unless older commands still need it.
    drop_receiver_when_done();
    return std::nullopt;
  }
  pending_.push_back(Pending{++last_id_, std::move(listener)});
  if (!timer_.isActive()) timer_.start();
  return last_id_;
}

void FingerprintEnrollments::forget(std::uint64_t id) {
  for (Pending& p : pending_) {
    // Only the listener goes, not the entry. With 1 and 2 queued and 1 forgotten, the next
    // completion removes 1 silently and the one after it reaches 2; erasing 1 would give its
    // completion to 2.
    if (p.id == id) p.listener.reset();
  }
}

bool FingerprintEnrollments::cancel() {
  // The queue is left alone, because the cancelled command still owes its completion.
  return worker_ && worker_->send(fp::CancelEnrollment{});
}

void FingerprintEnrollments::poll() {
  // A listener may start, forget or cancel enrolments; each event is taken and the queue changed
  // before any listener runs.
  while (events_ && !pending_.empty()) {
    auto got = events_->try_recv();
    if (got.is_empty()) return;
    // The listeners are discarded without a call, so a waiting job ends through its own time
    // limit.
    if (got.is_closed()) {
      // The worker has ended: no completion will come for anything outstanding.
      pending_.clear();
      drop_receiver_when_done();
      return;
    }
    if (got.is_lagged()) {
      logger()->warn("Fingerprint events were lost; the enrolments under way no longer hear from the sensor");
      give_up_all();
      continue;
    }
    const fp::FingerprintEvent& event = got.value();
    if (const auto* progress = std::get_if<fp::EnrollProgress>(&event)) {
      // Calls a copy, since the listener may forget its own entry while it runs.
      if (auto listener = pending_.front().listener) listener->progress(progress->step);
    } else if (const auto* complete = std::get_if<fp::EnrollComplete>(&event)) {
      auto listener = std::move(pending_.front().listener);
      pending_.pop_front();
      // Done before the call, so a listener that enrols again gets a fresh subscription that is
      // not torn down afterwards.
      drop_receiver_when_done();
      if (listener) listener->complete(*complete);
    } else if (const auto* error = std::get_if<fp::Error>(&event)) {
      if (auto listener = pending_.front().listener) listener->error(error->message);
    }
  }
}

void FingerprintEnrollments::give_up_all() {
  for (Pending& p : pending_) p.listener.reset();
}

void FingerprintEnrollments::drop_receiver_when_done() {
  if (!pending_.empty()) return;
  events_.reset();
  timer_.stop();
}

}  // namespace callbacks
