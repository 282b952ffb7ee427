#include "api/sync_loop.h"

#include "api/client_log.h"

namespace api {

void run_sync_cycle(const ApiClient& client, std::stop_token stop) {
  if (!client.check_connection()) return;

  client.replay_offline_entries(stop);
  if (stop.stop_requested()) return;

  if (auto synced = client.sync_users(); !synced) {
    if (stop.stop_requested()) return;  // the request was aborted by the stop
    client_log()->warn("Failed to sync users/auth methods: {}", synced.error().plain());
  }

  if (auto cleaned = client.database().cleanup_old_entries(kOfflineRetentionDays); !cleaned) {
    client_log()->debug("Cleanup error: {}", cleaned.error().plain());
  }
}

SyncWait interruptible_wait(std::chrono::milliseconds period) {
  return [period](std::stop_token stop) { return core::sleep_for(stop, period); };
}

SyncLoop::SyncLoop(std::shared_ptr<const ApiClient> client, std::chrono::milliseconds period)
    : SyncLoop(std::move(client), interruptible_wait(period)) {}

SyncLoop::SyncLoop(std::shared_ptr<const ApiClient> client, SyncWait wait)
    : thread_("sync loop", [client = std::move(client), wait = std::move(wait)](std::stop_token stop) {
        while (wait(stop)) run_sync_cycle(*client, stop);
      }) {}

SyncLoop::~SyncLoop() {
  stop();
}

void SyncLoop::stop() {
  // A request in flight is aborted by the stop; the deadline only decides whether a slow end is
  // worth a warning.
  (void)thread_.stop(std::chrono::seconds(5));
}

}  // namespace api
