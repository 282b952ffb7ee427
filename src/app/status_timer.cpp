/*
 * Keeps the connection indicators in the window up to date. Each tick of a Qt timer starts a job
 * that asks for the network state and then the server, and hands the result to a function that
 * writes it to the window's state. The same two functions can be called directly for a first
 * check.
 */
#include "app/status_timer.h"

#include <QTimer>

#include <utility>

#include "callbacks/network_info.h"
#include "callbacks/ui_job.h"
#include "ui/app_state.h"
#include "ui/main_window.h"

namespace app {

ConnectionState run_initial_connection_check(const api::ApiClient& api_client) {
  ConnectionState state;
  state.network_connected = callbacks::network_connected();
  // Asked even when the network check failed, so the two results are independent.
  state.server_reachable = api_client.check_connection();
  return state;
}

void show_connection_state(const ui::WeakWindow& window, ConnectionState state) {
  ui::MainWindow* w = window.lock();
  // The window may be gone by the time a check ends; its result is then dropped.
  if (w == nullptr) return;
  ui::AppState& app_state = *w->app_state_global();
  app_state.set_wifi_connected(state.network_connected);
  app_state.set_server_online(state.server_reachable);
  // Network up but server unreachable gives false here.
  app_state.set_system_online(state.network_connected && state.server_reachable);
}

StatusTimer::StatusTimer(ui::WeakWindow window, std::shared_ptr<api::ApiClient> api_client,
                         std::chrono::milliseconds period)
    : window_(std::move(window)), api_client_(std::move(api_client)), timer_(std::make_unique<QTimer>()) {
  timer_->setInterval(period);
  QObject::connect(timer_.get(), &QTimer::timeout, [this] { tick(); });
  timer_->start();
}

StatusTimer::~StatusTimer() {
  // The timer goes first, so that no tick can start another job while the running ones are
  // stopped.
  timer_.reset();
  jobs_.stop_all();
}

void StatusTimer::tick() {
  callbacks::run_ui_job(
      jobs_, "status-refresh", window_,
      [api_client = api_client_] { return run_initial_connection_check(*api_client); },
      [window = window_](ui::MainWindow&, ConnectionState state) { show_connection_state(window, state); });
}

std::unique_ptr<StatusTimer> start_status_timer(ui::WeakWindow window, std::shared_ptr<api::ApiClient> api_client) {
  return std::make_unique<StatusTimer>(std::move(window), std::move(api_client));
}

std::unique_ptr<ClockTimer> start_clock_timer(ui::WeakWindow window) {
  return std::make_unique<ClockTimer>(std::move(window));
}

}  // namespace app
