#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "core/subprocess.h"

namespace core {

// The running remote-support tunnel, if any, shared by the callback that starts and stops it
// and the tunnel's own thread. The lock only guards the handle: stopping a tunnel (kill, wait)
// happens after taking it out with `take` or `replace`, never while holding the lock.
class SupportTunnelSlot {
 public:
  // Runs `f` with exclusive access to the slot's process handle (empty when no tunnel runs).
  // `f` must only look at or assign the handle.
  template <typename F>
  auto with(F&& f) {
    std::lock_guard lock(mutex_);
    return f(process_);
  }

  // Puts `next` into the slot and hands back the tunnel that was there, for the caller to stop.
  std::unique_ptr<Subprocess> replace(std::unique_ptr<Subprocess> next) {
    std::lock_guard lock(mutex_);
    return std::exchange(process_, std::move(next));
  }

  // Empties the slot and hands back its tunnel, if any.
  std::unique_ptr<Subprocess> take() { return replace(nullptr); }

  // A tunnel is in the slot and has not ended (an ended one is reaped here).
  bool occupied() {
    std::lock_guard lock(mutex_);
    return process_ != nullptr && process_->running() && !process_->try_wait();
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<Subprocess> process_;
};

}  // namespace core
