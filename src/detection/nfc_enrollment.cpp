#include "detection/nfc_enrollment.h"

#include <QString>

#include <chrono>
#include <functional>

#include "api/employee_id.h"
#include "core/identifier_mask.h"
#include "core/logging.h"
#include "core/owned_thread.h"
#include "ui/app_state.h"
#include "ui/main_window.h"

namespace detection {
namespace {

constexpr std::chrono::seconds kShowEnrolled{3};

auto logger() {
  return core::log::module("detection");
}

// The card's enrolment as the UI sees it: its writes land only while its own dialog is shown, i.e.
// the card dialog is on screen and no cancel, new arming or other session came after the card.
struct EnrollmentView {
  ui::WeakWindow window;
  std::shared_ptr<session::SessionState> session;
  std::uint64_t generation;
  std::uint64_t arming;

  void post(std::function<void(ui::AppState&)> write) const {
    ui::post(window, [session = session, generation = generation, arming = arming,
                      write = std::move(write)](ui::MainWindow& w) {
      ui::AppState& state = *w.app_state_global();
      if (state.current_screen() != static_cast<int>(ui::Screen::nfc_enroll)) return;
      if (!session->is_current_nfc_enrollment(generation, arming)) return;
      write(state);
    });
  }
  void show_step(ui::NfcEnrollStep step) const {
    post([step](ui::AppState& state) { state.set_nfc_enroll_step(step); });
  }
  void show_failed(std::string message) const {
    post([message = std::move(message)](ui::AppState& state) {
      state.set_nfc_enroll_message(QString::fromStdString(message));
      state.set_nfc_enroll_step(ui::NfcEnrollStep::failed);
    });
  }
};

}  // namespace

void nfc_enrollment(const std::string& uid, const std::optional<std::string>& current_user_id,
                    std::uint64_t session_generation, std::uint64_t arming, const api::ApiClient& api_client,
                    const ui::WeakWindow& window, const std::shared_ptr<session::SessionState>& session,
                    hardware::BuzzerSender& buzzer, std::stop_token stop) {
  const EnrollmentView view{window, session, session_generation, arming};
  logger()->info("Processing NFC enrollment for UID: {}", core::masked_uid(uid));
  view.show_step(ui::NfcEnrollStep::reading);
  if (!current_user_id) {
    buzzer.send(hardware::BuzzerPattern::Error);
    view.show_failed("Kein Benutzer angemeldet");
    return;
  }
  // Only the enrolment's own session and arming may be changed: after a time-out, a return to idle
  // or another identification the session belongs to someone else, or to nobody; after a cancel the
  // mode may have been armed anew.
  const auto in_own_session = [&](auto change) {
    bool own = false;
    session->update([&](session::SessionState::Snapshot& s) {
      own = s.generation == session_generation && s.nfc_enrollment_arming == arming;
      if (own) change(s);
    });
    return own;
  };
  const auto fail = [&](const core::AppError& error) {
    logger()->error("NFC enrollment failed: {}", core::mask_uid_in(error.log_text(), uid));
    buzzer.send(hardware::BuzzerPattern::Error);
    in_own_session([](session::SessionState::Snapshot& s) {
      s.nfc_enrollment_mode = false;
      s.last_activity = session::SessionState::Clock::now();
    });
    view.show_failed(error.plain());
  };

  auto user_id = api::parse_employee_id(*current_user_id);
  if (!user_id.ok()) {
    fail(user_id.error());
    return;
  }
  view.show_step(ui::NfcEnrollStep::registering);
  auto enrolled = api_client.enroll_nfc(*user_id, uid);
  if (!enrolled.ok()) {
    fail(enrolled.error());
    return;
  }
  logger()->info("NFC card enrolled successfully for user {}", *user_id);
  buzzer.send(hardware::BuzzerPattern::Success);
  view.show_step(ui::NfcEnrollStep::registered);
  in_own_session([](session::SessionState::Snapshot& s) { s.nfc_enrollment_mode = false; });
  if (!core::sleep_for(stop, kShowEnrolled)) return;
  if (!in_own_session(
          [](session::SessionState::Snapshot& s) { s.last_activity = session::SessionState::Clock::now(); })) {
    return;
  }
  view.post([](ui::AppState& state) { state.set_current_screen(ui::Screen::action); });
}

}  // namespace detection
