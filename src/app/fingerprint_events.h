#pragma once

#include <memory>
#include <stop_token>
#include <string>

#include "api/client.h"
#include "auth/fingerprint/worker.h"
#include "core/owned_thread.h"
#include "detection/availability.h"
#include "hardware/buzzer.h"
#include "session/session_state.h"
#include "storage/database.h"
#include "ui/post.h"

namespace app {

// What the fingerprint event handler works with for its whole life.
struct FingerprintEvents {
  std::shared_ptr<api::ApiClient> api_client;
  std::shared_ptr<storage::Database> database;
  ui::WeakWindow window;
  std::shared_ptr<session::SessionState> session;
  hardware::BuzzerSender buzzer;
  std::string terminal_id;
  detection::AvailabilityFlag fingerprint_available;
};

// One event of the worker: a match identifies the employee (the server, then the cache's
// fingerprints of this terminal); enrolment results sound their tone; everything is logged.
void handle_fingerprint_event(FingerprintEvents& handler, const auth::fingerprint::FingerprintEvent& event);

// Waits for the worker's events and handles them one after the other, until the broadcast closes
// or a stop is requested.
void fingerprint_event_task(auth::fingerprint::EventReceiver& events, FingerprintEvents& handler, std::stop_token stop);

// Subscribes to the worker's events now (earlier events are never seen) and starts the handler on
// a thread of its own, which the caller owns. Call it on the UI thread or before the event loop runs.
core::OwnedThread spawn_fingerprint_event_task(const auth::fingerprint::FingerprintWorker& worker,
                                               std::shared_ptr<api::ApiClient> api_client,
                                               std::shared_ptr<storage::Database> database, ui::WeakWindow window,
                                               std::shared_ptr<session::SessionState> session,
                                               hardware::BuzzerSender buzzer, std::string terminal_id);

}  // namespace app
