/*
 * Turns events from the fingerprint sensor into log lines, buzzer tones and the screen of the
 * identified employee. One thread takes events off a broadcast subscription and handles them in
 * turn, so a slow server request holds back the events behind it. A match draws a ticket from the
 * session, asks the server and turns to the local database if that request fails. Because another
 * identification may start while the request blocks, the ticket is checked again before a tone
 * sounds or the window is touched.
 */
#include "app/fingerprint_events.h"

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "api/employee_id.h"
#include "core/logging.h"
#include "core/quote.h"
#include "core/thread_stop.h"
#include "detection/identification_ui.h"

namespace app {
namespace {

namespace fp = auth::fingerprint;

auto logger() {
  return core::log::module("");
}

// The optional text as a debug rendering shows it: None, or Some("...") with escapes.
std::string debug_text(const std::optional<std::string>& text) {
  return text ? "Some(" + core::quote(*text, core::QuoteStyle::message) + ")" : std::string("None");
}

void handle_match(FingerprintEvents& h, std::uint16_t slot) {
  // A missing flag counts as disabled, just like one that reads false.
  if (!h.fingerprint_available || !h.fingerprint_available->load()) {
    logger()->info("Fingerprint event ignored - fingerprint is disabled in settings");
    return;
  }
  logger()->info("Fingerprint match event: slot {}", slot);
  const std::string identifier = std::to_string(slot);
  // Drawn before the blocking request, so that an identification started meanwhile makes this one
  // outdated.
  const std::uint64_t ticket = h.session->start_identification();

  auto online = h.api_client->identify("fingerprint", identifier);
  // Shutting down aborted the request: nobody waits for the answer any more.
  if (core::this_thread_stop_token().stop_requested()) return;
  if (online.ok()) {
    logger()->info("Fingerprint auth successful for {}", online->user_name);
    // An outdated match leaves here without a tone, a cache update or a screen.
    if (!h.session->is_latest_identification(ticket)) return;
    h.buzzer.send(hardware::BuzzerPattern::Success);
    // An id that does not parse skips just the cache update. The result of the write is dropped
    // too, so a database failure does not keep the employee from being shown.
    if (auto id = api::parse_employee_id(online->user_id); id.ok()) {
      (void)h.database->set_user_status(*id, online->status);
    }
    // Without a generation nothing is posted. The post carries the generation so that it stays
    // tied to this identification.
    if (auto generation = h.session->begin_identified(ticket, online->user_id)) {
      detection::post_identified_user(h.window, h.session, *generation, online->user_name, std::nullopt,
                                      online->status);
    }
    return;
  }

  // Every failed request leads here, whatever its error. If the lookup fails or finds nobody, the
  // log names the server's error, not the database's.
  auto cached = h.database->find_user_by_identifier("fingerprint", identifier, h.terminal_id);
  if (!cached.ok() || !cached->has_value()) {
    logger()->error("Fingerprint auth failed: {}", online.error().log_text());
    if (h.session->is_latest_identification(ticket)) h.buzzer.send(hardware::BuzzerPattern::Error);
    return;
  }
  const storage::CachedUser& user = **cached;
  logger()->info("Offline fingerprint auth for {}", user.name);
  if (!h.session->is_latest_identification(ticket)) return;
  h.buzzer.send(hardware::BuzzerPattern::Success);
  // The cache holds the id as a number, while the session takes text as it does on the server
  // path.
  if (auto generation = h.session->begin_identified(ticket, std::to_string(user.user_id))) {
    detection::post_identified_user(h.window, h.session, *generation, user.name, std::nullopt, user.status);
  }
}

}  // namespace

void handle_fingerprint_event(FingerprintEvents& handler, const fp::FingerprintEvent& event) {
  std::visit(
      [&](const auto& e) {
        using Event = std::decay_t<decltype(e)>;
        // The last branch takes whatever is not named before it and needs a `message` member, so a
        // new event type should get a branch of its own.
        if constexpr (std::is_same_v<Event, fp::Match>) {
          handle_match(handler, e.slot);
        } else if constexpr (std::is_same_v<Event, fp::EnrollProgress>) {
          logger()->info("Enrollment progress: {}", fp::enroll_step_name(e.step));
        } else if constexpr (std::is_same_v<Event, fp::EnrollComplete>) {
          if (e.success) {
            logger()->info("Enrollment complete: slot {}", e.slot);
            handler.buzzer.send(hardware::BuzzerPattern::Success);
          } else {
            logger()->error("Enrollment failed: {}", debug_text(e.error));
            handler.buzzer.send(hardware::BuzzerPattern::Error);
          }
        } else {
          logger()->error("Fingerprint error: {}", e.message);
        }
      },
      event);
}

void fingerprint_event_task(fp::EventReceiver& events, FingerprintEvents& handler, std::stop_token stop) {
  logger()->info("Fingerprint event handler started");
  while (true) {
    auto next = events.recv(stop);
    // The three states without an event must be ruled out before value() is called below.
    if (next.is_empty()) return;  // stop requested
    if (next.is_closed()) {
      logger()->info("Fingerprint event channel closed");
      return;
    }
    // The missed events are gone; the loop goes on with the next one received.
    if (next.is_lagged()) {
      logger()->warn("Fingerprint event handler lagged {} events", next.missed());
      continue;
    }
    handle_fingerprint_event(handler, next.value());
  }
}

core::OwnedThread spawn_fingerprint_event_task(const fp::FingerprintWorker& worker,
                                               std::shared_ptr<api::ApiClient> api_client,
                                               std::shared_ptr<storage::Database> database, ui::WeakWindow window,
                                               std::shared_ptr<session::SessionState> session,
                                               hardware::BuzzerSender buzzer, std::string terminal_id) {
  // Subscribing here and not on the new thread means that events sent while the thread starts are
  // not lost.
  auto events = std::make_shared<fp::EventReceiver>(worker.subscribe());
  // `window` is copied, not moved, because the last initializer still needs it.
  auto handler = std::make_shared<FingerprintEvents>(
      FingerprintEvents{std::move(api_client), std::move(database), window, std::move(session), std::move(buzzer),
                        std::move(terminal_id), detection::mirror_fingerprint_available(window)});
  // The closure shares ownership of both objects, so they live as long as the thread's function
  // does.
  return core::OwnedThread("fingerprint-events", [events, handler](std::stop_token stop) {
    fingerprint_event_task(*events, *handler, stop);
  });
}

}  // namespace app
