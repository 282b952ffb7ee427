#pragma once

#include <memory>
#include <stop_token>

#include "api/client.h"
#include "auth/nfc/poller.h"
#include "core/owned_thread.h"
#include "detection/availability.h"
#include "hardware/buzzer.h"
#include "session/session_state.h"
#include "storage/database.h"
#include "ui/post.h"

namespace detection {

// What the detection loop works with for its whole life.
struct NfcDetection {
  std::shared_ptr<api::ApiClient> api_client;
  std::shared_ptr<storage::Database> database;
  ui::WeakWindow window;
  std::shared_ptr<session::SessionState> session;
  hardware::BuzzerSender buzzer;
  AvailabilityFlag nfc_available;
};

// One presented card, completely: availability, enrolment or identification (server, then the
// cache's cards of no terminal), tone, session, screen.
void handle_nfc_card(NfcDetection& detection, const auth::nfc::NfcUid& uid, std::stop_token stop = {});

// The loop: one card at a time from the queue, until the queue is closed or a stop is requested.
void nfc_detection_task(core::Receiver<auth::nfc::NfcUid>& cards, NfcDetection& detection, std::stop_token stop);

// Starts the loop on a thread of its own; the caller owns it (stopping it ends the loop between
// two cards). Call it on the UI thread or before the event loop runs.
core::OwnedThread spawn_nfc_detection_task(core::Receiver<auth::nfc::NfcUid> cards,
                                           std::shared_ptr<api::ApiClient> api_client,
                                           std::shared_ptr<storage::Database> database, ui::WeakWindow window,
                                           std::shared_ptr<session::SessionState> session,
                                           hardware::BuzzerSender buzzer);

}  // namespace detection
