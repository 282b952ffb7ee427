#pragma once

#include <functional>

#include "hardware/buzzer.h"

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

}  // namespace callbacks
