#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "api/client.h"
#include "core/session_state.h"
#include "hardware/buzzer.h"
#include "ui/post.h"

namespace detection {

// Registers the presented card (`uid`, upper case) for the identified employee and reports the
// steps through `nfc_enroll_step` / `nfc_enroll_message`. Blocks its caller, the detection loop,
// until done, including the three seconds the success is shown. `session_generation` is the
// session the enrolment was started for: once that session is cleared or replaced, the enrolment
// no longer touches the session or the screen.
void nfc_enrollment(const std::string& uid, const std::optional<std::string>& current_user_id,
                    std::uint64_t session_generation, const api::ApiClient& api_client, const ui::WeakWindow& window,
                    const std::shared_ptr<core::SessionState>& session, hardware::BuzzerSender& buzzer,
                    std::stop_token stop = {});

}  // namespace detection
