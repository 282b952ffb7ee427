#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "core/subprocess.h"

namespace callbacks {

// The running remote-support tunnel, if any, shared by the callback that starts and stops it
// and the tunnel's own thread. The lock only guards the handle: stopping a tunnel (kill, wait)
// happens after taking it out with `take` or `replace`, never while holding the lock.
//
// Each start is an attempt with its own token. A stop or a new start ends every earlier attempt,
// so a late report of an old attempt is recognised as stale and dropped, and an old attempt can no
// longer put its process into the slot.
class SupportTunnelSlot {
 public:
  using Token = std::uint64_t;

  // Ends every earlier attempt and hands back the tunnel that was held, for the caller to stop.
  std::unique_ptr<core::Subprocess> end_attempts() {
    std::lock_guard lock(mutex_);
    ++attempt_;
    return std::exchange(process_, nullptr);
  }

  // The token of the newest attempt.
  Token current() {
    std::lock_guard lock(mutex_);
    return attempt_;
  }

  bool is_current(Token token) {
    std::lock_guard lock(mutex_);
    return token == attempt_;
  }

  // Keeps the process of attempt `token` in the slot, unless the attempt was ended meanwhile; then
  // the process stays with the caller (to stop) and the result is false.
  bool hold(Token token, std::unique_ptr<core::Subprocess>& process) {
    std::lock_guard lock(mutex_);
    if (token != attempt_) return false;
    process_ = std::move(process);
    return true;
  }

  // Takes the process of attempt `token` out of the slot; nothing when the attempt was ended.
  std::unique_ptr<core::Subprocess> release(Token token) {
    std::lock_guard lock(mutex_);
    if (token != attempt_) return nullptr;
    return std::exchange(process_, nullptr);
  }

  // Runs `f` with exclusive access to the slot's process handle (empty when no tunnel runs).
  // `f` must only look at or assign the handle.
  template <typename F>
  auto with(F&& f) {
    std::lock_guard lock(mutex_);
    return f(process_);
  }

  // Puts `next` into the slot and hands back the tunnel that was there, for the caller to stop.
  std::unique_ptr<core::Subprocess> replace(std::unique_ptr<core::Subprocess> next) {
    std::lock_guard lock(mutex_);
    return std::exchange(process_, std::move(next));
  }

  // Empties the slot and hands back its tunnel, if any.
  std::unique_ptr<core::Subprocess> take() { return replace(nullptr); }

  // A tunnel is in the slot and has not ended (an ended one is reaped here).
  bool occupied() {
    std::lock_guard lock(mutex_);
    return process_ != nullptr && process_->running() && !process_->try_wait();
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<core::Subprocess> process_;
  Token attempt_ = 0;
};

}  // namespace callbacks
