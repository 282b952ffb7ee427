#pragma once

#include <QString>

#include "ui/post.h"

namespace callbacks {

// Handler of `keyboard_key`: the key's text reaches the focused field as one key press and
// release, exactly as given.
class OnKeyboardKey {
 public:
  explicit OnKeyboardKey(ui::WeakWindow window);

  void operator()(const QString& text) const;

 private:
  ui::WeakWindow window_;
};

}  // namespace callbacks
