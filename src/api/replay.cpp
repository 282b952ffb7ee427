// ApiClient::replay_offline_entries: sends every queued time action again, oldest first.
#include "api/client.h"
#include "api/client_log.h"
#include "api/employee_id.h"
#include "api/http_status.h"

namespace api {

// Asks the database for the queue once and settles each entry on its own: an unreadable id, a
// failed request or a refused status moves on to the next entry. Callers get no result; outcomes
// go to the log and the database.
void ApiClient::replay_offline_entries(std::stop_token stop) const {
  auto entries = database_->get_unsynced_entries();
  if (!entries) {
    client_log()->error("Failed to get unsynced entries: {}", entries.error().plain());
    return;
  }
  if (entries->empty()) return;
  client_log()->info("Syncing {} offline entries...", entries->size());

  for (const storage::OfflineEntry& entry : *entries) {
    if (stop.stop_requested()) return;
    auto user_id = parse_employee_id(entry.employee_id);
    if (!user_id) {
      // Logged by entry id: the employee id text is what is broken.
      client_log()->error("Invalid employee ID in offline entry: {}", entry.id);
      continue;
    }

    auto response = post_time_action(entry.action, *user_id, false);
    // This has to come before the response is examined, or an aborted request would be recorded as
    // a network failure of the entry.
    if (stop.stop_requested()) return;  // aborted by the stop: the entry stays for the next run
    if (!response) {
      client_log()->warn("Network error syncing {}: {}", entry.id, response.error().plain());
      if (auto recorded = database_->record_sync_failure(entry.id, response.error().plain()); !recorded) {
        client_log()->debug("Failed to record sync error: {}", recorded.error().plain());
      }
      continue;
    }

    const long status = response->status;
    // A 400 counts as delivered, like 200 to 299, so an entry refused by a business rule leaves
    // the queue instead of being sent in every cycle. Other statuses, such as 401 or 503, are
    // recorded as failures below and the entry is not marked synced.
    if ((status >= 200 && status <= 299) || status == 400) {
      if (status == 400) {
        client_log()->info("Offline entry {} rejected by server (business rule), marking synced", entry.id);
      } else {
        client_log()->info("Synced offline entry: {}", entry.id);
      }
      if (auto marked = database_->mark_entry_synced(entry.id); !marked) {
        client_log()->error("Failed to mark entry as synced: {}", marked.error().plain());
      }
      continue;
    }

    const std::string text = status_text(status);
    client_log()->warn("Failed to sync entry {}: {}", entry.id, text);
    if (auto recorded = database_->record_sync_failure(entry.id, text); !recorded) {
      client_log()->debug("Failed to record sync error: {}", recorded.error().plain());
    }
  }
}

}  // namespace api
