#include "detection/availability.h"

#include <QObject>

#include "ui/app_state.h"
#include "ui/main_window.h"

namespace detection {
namespace {

template <typename Getter, typename Signal>
AvailabilityFlag mirror(const ui::WeakWindow& window, Getter getter, Signal changed) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  ui::post(window, [flag, getter, changed](ui::MainWindow& w) {
    ui::AppState* state = w.app_state_global();
    flag->store((state->*getter)());
    QObject::connect(state, changed, state, [flag, state, getter] { flag->store((state->*getter)()); });
  });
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
