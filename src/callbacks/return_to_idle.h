#pragma once

#include <memory>

#include "session/session_state.h"
#include "ui/post.h"

namespace callbacks {

// Handler of `back_to_idle`: forgets the employee and shows the idle screen with no trace of them.
class OnBackToIdle {
 public:
  OnBackToIdle(std::shared_ptr<session::SessionState> session, ui::WeakWindow window);

  void operator()() const;

 private:
  std::shared_ptr<session::SessionState> session_;
  ui::WeakWindow window_;
};

}  // namespace callbacks
