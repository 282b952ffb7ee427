#pragma once

#include <QString>

#include "callbacks/admin_login.h"
#include "hardware/buzzer.h"
#include "ui/post.h"

namespace ui {
class AppState;
}

namespace callbacks {

// Handler of `exit_admin`: leaves the admin area for the idle screen.
class OnExitAdmin {
 public:
  OnExitAdmin(hardware::BuzzerSender buzzer, ui::WeakWindow window);

  void operator()() const;

 private:
  hardware::BuzzerSender buzzer_;
  ui::WeakWindow window_;
};

// Handler of `language_selected`: switches the UI texts to the language and saves it for the next
// start; texts the program makes for employees keep the start-up language until then.
class OnLanguageChanged {
 public:
  OnLanguageChanged(hardware::BuzzerSender buzzer, SavedSettings settings, ui::WeakWindow window);

  void operator()(const QString& language) const;

 private:
  hardware::BuzzerSender buzzer_;
  SavedSettings settings_;
  ui::WeakWindow window_;
};

// Whenever the admin screen goes away, by Exit, a time-out or any other way, the admin PIN change
// dialog is closed and its digits and error are forgotten, so the next person to open the admin
// area never finds a half-typed PIN.
void close_admin_pin_dialog_on_leaving_admin(ui::AppState& app_state);

}  // namespace callbacks
