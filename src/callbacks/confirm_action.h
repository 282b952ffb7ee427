#pragma once

#include <functional>
#include <utility>

#include "hardware/buzzer.h"
#include "ui/post.h"

namespace ui {
class AppState;
}

namespace callbacks {

// What each confirmed id does after its first log line (and, for reboot and shutdown, the click
// tone). An action that is not set does nothing more.
struct ConfirmActions {
  std::function<void()> clear_fingerprints;
  std::function<void()> reboot;
  std::function<void()> shutdown;
  std::function<void()> register_key;
  std::function<void()> start_support;
  std::function<void()> stop_support;
};

// The handler of `action_confirmed`: takes the id from `confirm_action`, empties it (whatever the
// id) and runs that id's action. Ids are compared exactly; any other text is logged as unknown and
// nothing else happens.
void on_confirm_action(ui::AppState& state, hardware::BuzzerSender& buzzer, const ConfirmActions& actions);

// The handler as the callback registration keeps it: nothing runs once the window is gone.
class OnConfirmAction {
 public:
  OnConfirmAction(hardware::BuzzerSender buzzer, ui::WeakWindow window, ConfirmActions actions)
      : buzzer_(std::move(buzzer)), window_(std::move(window)), actions_(std::move(actions)) {}
  void operator()() const;

 private:
  hardware::BuzzerSender buzzer_;
  ui::WeakWindow window_;
  ConfirmActions actions_;
};

}  // namespace callbacks
