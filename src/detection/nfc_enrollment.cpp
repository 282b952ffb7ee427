#include "detection/nfc_enrollment.h"

#include <QString>

#include <chrono>

#include "api/employee_id.h"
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

void show_step(const ui::WeakWindow& window, ui::NfcEnrollStep step) {
  ui::post(window, [step](ui::MainWindow& w) { w.app_state_global()->set_nfc_enroll_step(step); });
}

void show_failed(const ui::WeakWindow& window, std::string message) {
  ui::post(window, [message = std::move(message)](ui::MainWindow& w) {
    w.app_state_global()->set_nfc_enroll_message(QString::fromStdString(message));
    w.app_state_global()->set_nfc_enroll_step(ui::NfcEnrollStep::failed);
  });
}

}  // namespace

void nfc_enrollment(const std::string& uid, const std::optional<std::string>& current_user_id,
                    std::uint64_t session_generation, const api::ApiClient& api_client, const ui::WeakWindow& window,
                    const std::shared_ptr<core::SessionState>& session, hardware::BuzzerSender& buzzer,
                    std::stop_token stop) {
  logger()->info("Processing NFC enrollment for UID: {}", uid);
  show_step(window, ui::NfcEnrollStep::reading);
  if (!current_user_id) {
    buzzer.send(hardware::BuzzerPattern::Error);
    show_failed(window, "Kein Benutzer angemeldet");
    return;
  }
  // Only the enrolment's own session may be changed: after a time-out, a return to idle or another
  // identification the session belongs to someone else, or to nobody.
  const auto in_own_session = [&](auto change) {
    bool own = false;
    session->update([&](core::SessionState::Snapshot& s) {
      own = s.generation == session_generation;
      if (own) change(s);
    });
    return own;
  };
  const auto fail = [&](const std::string& message) {
    logger()->error("NFC enrollment failed: {}", message);
    buzzer.send(hardware::BuzzerPattern::Error);
    in_own_session([](core::SessionState::Snapshot& s) {
      s.nfc_enrollment_mode = false;
      s.last_activity = core::SessionState::Clock::now();
    });
    show_failed(window, message);
  };

  auto user_id = api::parse_employee_id(*current_user_id);
  if (!user_id.ok()) {
    fail(user_id.error().plain());
    return;
  }
  show_step(window, ui::NfcEnrollStep::registering);
  auto enrolled = api_client.enroll_nfc(*user_id, uid);
  if (!enrolled.ok()) {
    fail(enrolled.error().plain());
    return;
  }
  logger()->info("NFC card enrolled successfully for user {}", *user_id);
  buzzer.send(hardware::BuzzerPattern::Success);
  show_step(window, ui::NfcEnrollStep::registered);
  in_own_session([](core::SessionState::Snapshot& s) { s.nfc_enrollment_mode = false; });
  if (!core::sleep_for(stop, kShowEnrolled)) return;
  if (!in_own_session([](core::SessionState::Snapshot& s) { s.last_activity = core::SessionState::Clock::now(); })) {
    return;
  }
  ui::post(window, [session, session_generation](ui::MainWindow& w) {
    if (session->generation() == session_generation) w.app_state_global()->set_current_screen(ui::Screen::action);
  });
}

}  // namespace detection
