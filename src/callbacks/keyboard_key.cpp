/*
 * Passes a key's text on to ui::deliver_key for the window, and drops it when the window is gone.
 */
#include "callbacks/keyboard_key.h"

#include <utility>

#include "ui/key_delivery.h"
#include "ui/main_window.h"

namespace callbacks {

OnKeyboardKey::OnKeyboardKey(ui::WeakWindow window) : window_(std::move(window)) {}

void OnKeyboardKey::operator()(const QString& text) const {
  if (const ui::MainWindow* w = window_.lock(); w != nullptr) ui::deliver_key(*w, text);
}

}  // namespace callbacks
