#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>

#include "api/client.h"
#include "api/sync_loop.h"
#include "core/owned_thread.h"
#include "session/session_state.h"
#include "ui/post.h"

namespace app {

// One connection check and, when the server answers, one cache refresh; never retried. A stop
// requested during the check skips the refresh.
void initial_sync_task(const api::ApiClient& api_client, std::stop_token stop = {});
core::OwnedThread spawn_initial_sync_task(std::shared_ptr<api::ApiClient> api_client);

// The periodic sync and offline replay, first one period after the start.
std::unique_ptr<api::SyncLoop> spawn_sync_loop_task(std::shared_ptr<api::ApiClient> api_client);

// One check: clears a session idle for at least `timeout` whole seconds and shows the idle screen,
// unless a newer session has begun by the time the UI thread gets to it. True when it cleared.
bool check_session_timeout(const std::shared_ptr<session::SessionState>& session, const ui::WeakWindow& window,
                           std::chrono::seconds timeout);

// Checks once a second until stopped.
core::OwnedThread spawn_session_timeout_task(ui::WeakWindow window, std::shared_ptr<session::SessionState> session,
                                             std::uint64_t timeout_seconds);

}  // namespace app
