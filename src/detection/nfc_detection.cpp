/*
 * Turns each presented card into an enrolment or an identification, on one thread fed by a queue.
 * Both block that thread, so a card presented meanwhile waits its turn. An identification takes a
 * ticket before it asks the server or the cache, and the ticket decides afterwards whether the
 * result may still sound a tone, begin a session and reach the screen.
 */
#include "detection/nfc_detection.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include "api/employee_id.h"
#include "core/identifier_mask.h"
#include "core/logging.h"
#include "detection/identification_ui.h"
#include "detection/nfc_enrollment.h"

namespace detection {
namespace {

auto logger() {
  return core::log::module("detection");
}

// The parameter is unsigned char because std::toupper is undefined for negative values. "04a2"
// becomes "04A2", the one form used for the server, the cache and enrolment.
std::string upper_case(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// The server first; on any error of it, the cache's cards of no terminal.
core::Result<api::IdentifiedUser> identify_card(const NfcDetection& d, const std::string& uid, std::stop_token stop) {
  auto online = d.api_client->identify("nfc", uid);
  // Shutting down aborted the request: nobody waits for the answer any more.
  if (stop.stop_requested()) return online;
  if (online.ok()) {
    logger()->info("Online NFC authentication successful for {}", online->user_name);
    // Keeps the cached status in step with the server, so a later offline identification shows the
    // last one known. An id that does not parse or a failed write does not spoil the
    // identification.
    if (auto id = api::parse_employee_id(online->user_id); id.ok()) {
      (void)d.database->set_user_status(*id, online->status);
    }
    return online;
  }
  logger()->info("Online NFC auth failed: {}, trying offline", core::mask_uid_in(online.error().log_text(), uid));
  auto cached = d.database->find_user_by_identifier("nfc", uid, std::nullopt);
  // Two different failures: the lookup itself can fail, or it can succeed and hold no user for
  // this card.
  if (!cached.ok()) return std::move(cached).error();
  if (!cached->has_value()) return core::AppError::msg("Mitarbeiter nicht gefunden");
  const storage::CachedUser& user = **cached;
  logger()->info("Offline NFC authentication successful for {}", user.name);
  return api::IdentifiedUser{std::to_string(user.user_id), user.name, "", user.status};
}

}  // namespace

void handle_nfc_card(NfcDetection& d, const auth::nfc::NfcUid& uid, std::stop_token stop) {
  // Read when the card is handled, not when it was presented, so a card that waited in the queue
  // follows the current setting. A missing flag counts as switched off.
  if (!d.nfc_available || !d.nfc_available->load()) {
    logger()->info("NFC event ignored - NFC is disabled in settings");
    return;
  }
  logger()->info("Processing NFC event for UID: {}", core::masked_uid(uid));
  const std::string card = upper_case(uid);
  // Mode, user, generation and arming come from one snapshot; read one by one, they could belong
  // to different sessions.
  const session::SessionState::Snapshot session = d.session->snapshot();
  if (session.nfc_enrollment_mode) {
    nfc_enrollment(card, session.current_user_id, session.generation, session.nfc_enrollment_arming, *d.api_client,
                   d.window, d.session, d.buzzer, stop);
    return;
  }

  const std::uint64_t ticket = d.session->start_identification();
  auto result = identify_card(d, card, stop);
  if (stop.stop_requested()) return;
  if (!result.ok()) logger()->error("Authentication failed: {}", core::mask_uid_in(result.error().log_text(), card));
  // An outdated result is dropped before any tone, so the user hears only the newer
  // identification. Its error has already been logged.
  if (!d.session->is_latest_identification(ticket)) return;  // a later card, finger or PIN took over
  if (!result.ok()) {
    d.buzzer.send(hardware::BuzzerPattern::Error);
    post_identification_failed(d.window, d.session, ticket,
                               "Authentifizierung fehlgeschlagen: " + result.error().plain());
    return;
  }
  d.buzzer.send(hardware::BuzzerPattern::Success);
  // The ticket goes in again because another identification can start after the check above;
  // without a generation there is no session to show.
  const auto generation = d.session->begin_identified(ticket, result->user_id);
  if (!generation) return;
  post_identified_user(d.window, d.session, *generation, result->user_name, result->work_time, result->status);
}

void nfc_detection_task(core::Receiver<auth::nfc::NfcUid>& cards, NfcDetection& detection, std::stop_token stop) {
  while (auto uid = cards.recv(stop)) handle_nfc_card(detection, *uid, stop);
}

core::OwnedThread spawn_nfc_detection_task(core::Receiver<auth::nfc::NfcUid> cards,
                                           std::shared_ptr<api::ApiClient> api_client,
                                           std::shared_ptr<storage::Database> database, ui::WeakWindow window,
                                           std::shared_ptr<session::SessionState> session,
                                           hardware::BuzzerSender buzzer) {
  // The window is copied, not moved, because the last initialiser still reads it. That one runs on
  // the calling thread, before the loop starts.
  auto detection =
      std::make_shared<NfcDetection>(NfcDetection{std::move(api_client), std::move(database), window,
                                                  std::move(session), std::move(buzzer), mirror_nfc_available(window)});
  auto queue = std::make_shared<core::Receiver<auth::nfc::NfcUid>>(std::move(cards));
  return core::OwnedThread("nfc-detection",
                           [queue, detection](std::stop_token stop) { nfc_detection_task(*queue, *detection, stop); });
}

}  // namespace detection
