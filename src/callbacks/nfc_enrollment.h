#pragma once

#include <memory>
#include <string>

#include "session/session_state.h"
#include "ui/post.h"

namespace callbacks {

// Handler of `start_nfc_enrollment`: shows the card dialog at its first step and arms card
// enrolment for the identified employee, so the detection loop hands the next card to the
// enrolment (and the session does not time out meanwhile); with nobody identified the dialog says
// so and nothing is armed.
class OnStartNfcEnrollment {
 public:
  OnStartNfcEnrollment(std::string language, std::shared_ptr<session::SessionState> session, ui::WeakWindow window);

  void operator()() const;

 private:
  std::string language_;
  std::shared_ptr<session::SessionState> session_;
  ui::WeakWindow window_;
};

// Handler of `cancel_nfc_enrollment`: disarms card enrolment, lets the session time out again from
// now and returns to the action selection.
class OnCancelNfcEnrollment {
 public:
  OnCancelNfcEnrollment(std::shared_ptr<session::SessionState> session, ui::WeakWindow window);

  void operator()() const;

 private:
  std::shared_ptr<session::SessionState> session_;
  ui::WeakWindow window_;
};

}  // namespace callbacks
