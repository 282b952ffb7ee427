#pragma once

#include <memory>
#include <mutex>

#include "core/subprocess.h"

namespace core {

// The running remote-support tunnel, if any, shared by the callback that starts and stops it
// and the tunnel's own thread.
class SupportTunnelSlot {
 public:
  // Runs `f` with exclusive access to the slot's process handle (empty when no tunnel runs).
  template <typename F>
  auto with(F&& f) {
    std::lock_guard lock(mutex_);
    return f(process_);
  }

  bool occupied() {
    std::lock_guard lock(mutex_);
    return process_ != nullptr && process_->running();
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<Subprocess> process_;
};

}  // namespace core
