/*
 * Carries the outcome of an identification over to the UI thread. Each function queues a closure
 * that owns copies of its data, and the closure decides only when it runs whether the outcome
 * still counts. A success is matched by session generation, a failure by ticket, as it has no
 * session of its own. Texts are written before the screen switches, so the new screen opens with
 * its own data.
 */
#include "detection/identification_ui.h"

#include <QString>

#include <utility>

#include "ui/app_state.h"
#include "ui/main_window.h"

namespace detection {

void post_identified_user(const ui::WeakWindow& window, std::shared_ptr<session::SessionState> session,
                          std::uint64_t generation, std::string name, std::optional<std::string> work_time,
                          std::string status) {
  ui::post(window, [session = std::move(session), generation, name = std::move(name), work_time = std::move(work_time),
                    status = std::move(status)](ui::MainWindow& w) {
    if (session->generation() != generation) return;
    ui::AppState& state = *w.app_state_global();
    // A card or finger presented at the admin screen begins no session and leaves the screen.
    if (state.admin_shown()) {
      session->clear_if_current(generation);
      return;
    }
    state.set_user_name(QString::fromStdString(name));
    // An absent time leaves the property as it was; an empty string, as the offline card path
    // passes, overwrites it.
    if (work_time) state.set_work_time(QString::fromStdString(*work_time));
    state.set_work_state(QString::fromStdString(status));
    state.set_current_screen(ui::Screen::action);
    state.set_pin_input({});
  });
}

void post_identification_failed(const ui::WeakWindow& window, std::shared_ptr<session::SessionState> session,
                                std::uint64_t ticket, std::string text) {
  ui::post(window, [session = std::move(session), ticket, text = std::move(text)](ui::MainWindow& w) {
    if (!session->is_latest_identification(ticket)) return;
    ui::AppState& state = *w.app_state_global();
    if (state.admin_shown()) return;
    state.set_error_message(QString::fromStdString(text));
    state.set_current_screen(ui::Screen::error);
    state.set_pin_input({});
  });
}

}  // namespace detection
