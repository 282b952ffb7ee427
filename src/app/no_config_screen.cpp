/*
 * Shows a window with the two places where a configuration file is looked for, and blocks until it
 * is closed.
 */
#include "app/no_config_screen.h"

#include <QString>

#include "app/clock_timer.h"
#include "config/config_file.h"
#include "core/logging.h"
#include "core/utf8.h"
#include "ui/app_state.h"
#include "ui/main_window.h"

namespace app {

core::Status run_no_config_screen() {
  core::log::module("")->info("No configuration file found, showing setup screen");
  auto made = ui::MainWindow::create();
  if (!made.ok()) return std::move(made).error();
  ui::MainWindow& window = *made.value();
  ui::AppState* state = window.app_state_global();
  state->set_current_screen(ui::Screen::no_config);
  const auto candidates = config::config_candidates();
  // The order of the candidates matters: index 0 is shown as the system path, index 1 as the local
  // one.
  state->set_system_config_path(QString::fromStdString(core::to_utf8_lossy(candidates.at(0).native())));
  state->set_local_config_path(QString::fromStdString(core::to_utf8_lossy(candidates.at(1).native())));
  // Declared after the window, so it is destroyed first.
  ClockTimer clock(window.as_weak());
  return window.run();
}

}  // namespace app
