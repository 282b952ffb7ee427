/*
 * Clears the shared session first, which happens even without a window, then shows the idle screen
 * and empties the PIN, name and work time held in the UI state.
 */
#include "callbacks/return_to_idle.h"

#include <utility>

#include "ui/app_state.h"
#include "ui/main_window.h"

namespace callbacks {

OnBackToIdle::OnBackToIdle(std::shared_ptr<session::SessionState> session, ui::WeakWindow window)
    : session_(std::move(session)), window_(std::move(window)) {}

void OnBackToIdle::operator()() const {
  session_->clear();
  ui::MainWindow* w = window_.lock();
  if (w == nullptr) return;
  ui::AppState& state = *w->app_state_global();
  state.set_current_screen(ui::Screen::idle);
  state.set_pin_input({});
  state.set_user_name({});
  state.set_work_time({});
}

}  // namespace callbacks
