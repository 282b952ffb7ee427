/*
 * Runs the work that goes on behind the screen: one sync at the start, the periodic sync loop, and
 * a check every second that ends an idle session. The spawn functions move their shared pointers
 * into the thread or loop they return, which keeps the client or session alive for it. The session
 * check runs on its own thread and changes the window only through ui::post.
 */
#include "app/background_tasks.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/logging.h"
#include "ui/app_state.h"
#include "ui/main_window.h"

namespace app {
namespace {

auto logger() {
  return core::log::module("");
}

}  // namespace

void initial_sync_task(const api::ApiClient& api_client, std::stop_token stop) {
  const bool reachable = api_client.check_connection();
  if (stop.stop_requested()) return;  // shutting down: no sync is started any more
  if (!reachable) {
    logger()->info("Offline mode - using cached data");
    return;
  }
  logger()->info("Running initial sync...");
  // An error after a stop request is not logged, since the stop itself can abort the request.
  if (auto synced = api_client.sync_users(); !synced.ok() && !stop.stop_requested()) {
    logger()->error("Initial sync failed: {}", synced.error().plain());
  }
}

core::OwnedThread spawn_initial_sync_task(std::shared_ptr<api::ApiClient> api_client) {
  return core::OwnedThread("initial-sync", [api_client = std::move(api_client)](std::stop_token stop) {
    initial_sync_task(*api_client, stop);
  });
}

std::unique_ptr<api::SyncLoop> spawn_sync_loop_task(std::shared_ptr<api::ApiClient> api_client) {
  return std::make_unique<api::SyncLoop>(std::move(api_client));
}

bool check_session_timeout(const std::shared_ptr<session::SessionState>& session, const ui::WeakWindow& window,
                           std::chrono::seconds timeout) {
  // A value means that a session was cleared, and it is the generation the posted task compares
  // with later. Without one the window is left alone.
  const auto cleared = session->clear_if_idle_for(timeout);
  if (!cleared) return false;
  logger()->info("Session timeout - returning to idle screen");
  ui::post(window, [session, generation = *cleared](ui::MainWindow& w) {
    // Someone identified since the time-out: their screen stays. So does the admin screen.
    if (session->newer_session_than(generation)) return;
    ui::AppState& state = *w.app_state_global();
    if (state.admin_shown()) return;
    // The name, work state and PIN input are emptied along with the screen change, so that nothing
    // of the last employee is left in them.
    state.set_current_screen(ui::Screen::idle);
    state.set_user_name({});
    state.set_work_state({});
    state.set_pin_input({});
  });
  return true;
}

core::OwnedThread spawn_session_timeout_task(ui::WeakWindow window, std::shared_ptr<session::SessionState> session,
                                             std::uint64_t timeout_seconds) {
  using Seconds = std::chrono::seconds;
  // Limited before the cast because the target type is signed: the largest 64-bit value would
  // otherwise turn into -1, a negative time-out.
  const Seconds timeout(static_cast<Seconds::rep>(
      std::min<std::uint64_t>(timeout_seconds, static_cast<std::uint64_t>(std::numeric_limits<Seconds::rep>::max()))));
  return core::OwnedThread("session-timeout",
                           [window = std::move(window), session = std::move(session), timeout](std::stop_token stop) {
                             while (core::sleep_for(stop, std::chrono::seconds(1)))
                               check_session_timeout(session, window, timeout);
                           });
}

}  // namespace app
