#pragma once

#include <chrono>
#include <memory>

#include "api/client.h"
#include "app/clock_timer.h"
#include "callbacks/job_runner.h"
#include "ui/post.h"

class QTimer;

namespace app {

struct ConnectionState {
  bool network_connected = false;
  bool server_reachable = false;
};

// The network check, then the server check; blocks the caller for both (start-up does this once,
// before the timers start).
ConnectionState run_initial_connection_check(const api::ApiClient& api_client);

// Writes `wifi_connected`, `server_online` and `system_online` (both true), in this order.
void show_connection_state(const ui::WeakWindow& window, ConnectionState state);

inline constexpr std::chrono::milliseconds kStatusPeriod{30000};

// Repeats both checks every 30 s, the first time 30 s after the start, each on a job thread of its
// own so the UI never waits; a slow refresh does not hold up the next tick. Made and released on
// the UI thread; releasing it joins the refreshes still running.
class StatusTimer {
 public:
  StatusTimer(ui::WeakWindow window, std::shared_ptr<api::ApiClient> api_client,
              std::chrono::milliseconds period = kStatusPeriod);
  ~StatusTimer();
  StatusTimer(const StatusTimer&) = delete;
  StatusTimer& operator=(const StatusTimer&) = delete;

  // One tick: starts one refresh.
  void tick();

 private:
  ui::WeakWindow window_;
  std::shared_ptr<api::ApiClient> api_client_;
  callbacks::JobRunner jobs_;
  std::unique_ptr<QTimer> timer_;
};

std::unique_ptr<StatusTimer> start_status_timer(ui::WeakWindow window, std::shared_ptr<api::ApiClient> api_client);
std::unique_ptr<ClockTimer> start_clock_timer(ui::WeakWindow window);

}  // namespace app
