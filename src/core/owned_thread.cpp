/*
 * Ends an owned thread within a deadline: the thread sets a flag in a shared Done when its body
 * returns, and stop() waits on that flag before it joins, because a join has no time limit.
 */
#include "core/owned_thread.h"

#include "core/logging.h"

namespace core {

// The flag changes under the mutex, so a waiter cannot test it, miss the notification and sleep
// on.
void OwnedThread::finish(Done& done) {
  {
    std::lock_guard lock(done.mutex);
    done.finished = true;
  }
  done.cv.notify_all();
}

OwnedThread::~OwnedThread() {
  stop();
}

OwnedThread& OwnedThread::operator=(OwnedThread&& other) noexcept {
  if (this != &other) {
    // Ends the old thread while name_ and done_ still belong to it.
    stop();
    name_ = std::move(other.name_);
    done_ = std::move(other.done_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

bool OwnedThread::running() const {
  if (!thread_.joinable() || !done_) return false;
  std::lock_guard lock(done_->mutex);
  return !done_->finished;
}

bool OwnedThread::wait_finished(std::chrono::milliseconds timeout) const {
  if (!done_) return true;
  std::unique_lock lock(done_->mutex);
  return done_->cv.wait_for(lock, timeout, [&] { return done_->finished; });
}

bool OwnedThread::stop(std::chrono::milliseconds deadline) {
  if (!thread_.joinable()) return true;
  thread_.request_stop();
  bool in_time = true;
  // On its own thread, waiting for the flag could only run out the deadline.
  if (thread_.get_id() != std::this_thread::get_id()) {
    std::unique_lock lock(done_->mutex);
    in_time = done_->cv.wait_for(lock, deadline, [&] { return done_->finished; });
  }
  if (!in_time) {
    core::log::module("core::owned_thread")
        ->warn("Thread {} did not stop within {} ms; waiting for it", name_, deadline.count());
  }
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // a body cannot join itself; it is returning anyway
  } else {
    thread_.join();
  }
  return in_time;
}

bool sleep_for(std::stop_token stop, std::chrono::steady_clock::duration duration) {
  std::mutex mutex;
  std::condition_variable_any cv;
  std::unique_lock lock(mutex);
  // The predicate stays false, so a spurious wake-up goes back to sleep.
  cv.wait_for(lock, stop, duration, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace core
