#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "session/session_state.h"
#include "ui/post.h"

namespace detection {

// Shows an identified employee on the action screen: name, work time (when the path has one), work
// state, an empty PIN entry. Nothing when the session `generation` has been replaced by the time
// the UI thread runs it; while the admin screen is shown, that session ends and the screen stays.
void post_identified_user(const ui::WeakWindow& window, std::shared_ptr<session::SessionState> session,
                          std::uint64_t generation, std::string name, std::optional<std::string> work_time,
                          std::string status);

// Shows a failed identification on the error screen, unless an identification started after the
// one holding `ticket` or the admin screen is shown.
void post_identification_failed(const ui::WeakWindow& window, std::shared_ptr<session::SessionState> session,
                                std::uint64_t ticket, std::string text);

}  // namespace detection
