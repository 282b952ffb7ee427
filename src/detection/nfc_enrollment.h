#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "api/client.h"
#include "hardware/buzzer.h"
#include "session/session_state.h"
#include "ui/post.h"

namespace detection {

// Registers the presented card (`uid`, upper case) for the identified employee and reports the
// steps through `nfc_enroll_step` / `nfc_enroll_message`. Blocks its caller, the detection loop,
// until done, including the three seconds the success is shown. `session_generation` and `arming`
// are the session and the arming of card enrolment the card was taken under: once that session is
// cleared or replaced, or the enrolment was cancelled (or armed anew), the enrolment no longer
// touches the session, and it writes the dialog only while that is still shown.
void nfc_enrollment(const std::string& uid, const std::optional<std::string>& current_user_id,
                    std::uint64_t session_generation, std::uint64_t arming, const api::ApiClient& api_client,
                    const ui::WeakWindow& window, const std::shared_ptr<session::SessionState>& session,
                    hardware::BuzzerSender& buzzer, std::stop_token stop = {});

}  // namespace detection
