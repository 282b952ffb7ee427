/*
 * Switches the session and the card dialog into and out of waiting for a card to enrol. Starting
 * shows the dialog first and then tries to arm the session, turning the dialog to its failed step
 * when the session refuses. Cancelling disarms the session before it touches the screen. Both
 * still do the session part when the window is gone.
 */
#include "callbacks/nfc_enrollment.h"

#include <QString>

#include <utility>

#include "core/logging.h"
#include "translations/translations.h"
#include "ui/app_state.h"
#include "ui/main_window.h"

namespace callbacks {
namespace {

auto logger() {
  return core::log::module("callbacks");
}

}  // namespace

OnStartNfcEnrollment::OnStartNfcEnrollment(std::string language, std::shared_ptr<session::SessionState> session,
                                           ui::WeakWindow window)
    : language_(std::move(language)), session_(std::move(session)), window_(std::move(window)) {}

void OnStartNfcEnrollment::operator()() const {
  if (ui::MainWindow* w = window_.lock()) {
    w->app_state_global()->set_nfc_enroll_step(ui::NfcEnrollStep::present_card);
    w->app_state_global()->set_current_screen(ui::Screen::nfc_enroll);
  }
  // The lock is only held to test and assign, so this needs no job of its own.
  if (session_->arm_nfc_enrollment()) {
    logger()->info("NFC enrollment mode enabled");
    return;
  }
  ui::MainWindow* w = window_.lock();
  if (w == nullptr) return;
  // The text goes in before the step turns to failed, so whatever reacts to the step already finds
  // it.
  w->app_state_global()->set_nfc_enroll_message(
      QString::fromStdString(translations::translate(language_, "no_user_logged_in")));
  w->app_state_global()->set_nfc_enroll_step(ui::NfcEnrollStep::failed);
}

OnCancelNfcEnrollment::OnCancelNfcEnrollment(std::shared_ptr<session::SessionState> session, ui::WeakWindow window)
    : session_(std::move(session)), window_(std::move(window)) {}

void OnCancelNfcEnrollment::operator()() const {
  logger()->info("NFC enrollment cancelled");
  session_->cancel_nfc_enrollment();
  ui::MainWindow* w = window_.lock();
  if (w == nullptr) return;
  w->app_state_global()->set_current_screen(ui::Screen::action);
  // Reset only after the screen has changed, so a failed dialog does not fall back to its first
  // step while still shown.
  w->app_state_global()->set_nfc_enroll_step(ui::NfcEnrollStep::present_card);
}

}  // namespace callbacks
