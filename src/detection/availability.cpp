#include "detection/availability.h"

#include <QObject>
#include <utility>

#include "ui/app_state.h"
#include "ui/main_window.h"

namespace detection {
namespace {

template <typename Getter, typename Signal>
AvailabilityFlag mirror(const ui::WeakWindow& window, Getter getter, Signal changed) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  auto follow = [flag, getter, changed](ui::MainWindow& w) {
    ui::AppState* state = w.app_state_global();
    flag->store((state->*getter)());
    QObject::connect(state, changed, state, [flag, state, getter] { flag->store((state->*getter)()); });
  };
  // Start-up makes its copies on the UI thread before the event loop runs: taken there and then,
  // a card or finger presented before the loop's first turn is already answered.
  if (ui::MainWindow* w = window.lock()) {
    follow(*w);
  } else {
    ui::post(window, std::move(follow));
  }
  return flag;
}

}  // namespace

AvailabilityFlag mirror_nfc_available(const ui::WeakWindow& window) {
  return mirror(window, &ui::AppState::nfc_available, &ui::AppState::nfc_availableChanged);
}

AvailabilityFlag mirror_fingerprint_available(const ui::WeakWindow& window) {
  return mirror(window, &ui::AppState::fingerprint_available, &ui::AppState::fingerprint_availableChanged);
}

}  // namespace detection
