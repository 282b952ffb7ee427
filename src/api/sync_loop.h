#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>

#include "api/client.h"
#include "core/owned_thread.h"

namespace api {

// One cycle of the periodic work: when the server answers the connection check, replay the
// offline queue, refresh the cache, then delete delivered entries older than the retention.
// Each step runs whatever became of the one before. Without an answer the cycle does nothing.
void run_sync_cycle(const ApiClient& client, std::stop_token stop = {});

inline constexpr std::chrono::seconds kSyncPeriod{60};
inline constexpr std::int64_t kOfflineRetentionDays = 30;

// Waits before each cycle; returns false when the loop is to end. The default sleeps the period
// and wakes at once on a stop request.
using SyncWait = std::function<bool(std::stop_token)>;
SyncWait interruptible_wait(std::chrono::milliseconds period);

// The periodic sync thread: wait, cycle, wait, ... The first cycle comes one wait after the
// start, each later one a wait after the previous cycle ended. Stopping interrupts the wait,
// ends a replay between two entries and joins the thread.
class SyncLoop {
 public:
  explicit SyncLoop(std::shared_ptr<const ApiClient> client, std::chrono::milliseconds period = kSyncPeriod);
  SyncLoop(std::shared_ptr<const ApiClient> client, SyncWait wait);
  ~SyncLoop();
  SyncLoop(const SyncLoop&) = delete;
  SyncLoop& operator=(const SyncLoop&) = delete;

  // Requests the end and joins; idempotent.
  void stop();

 private:
  core::OwnedThread thread_;
};

}  // namespace api
