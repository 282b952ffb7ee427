#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "api/client.h"
#include "callbacks/job_runner.h"
#include "hardware/buzzer.h"
#include "session/session_state.h"
#include "ui/post.h"

namespace callbacks {

// The word the server knows for a time-action code (1 clock in, 2 clock out, 3 break start,
// 4 break end) and the catalogue key of its success text; nothing for any other code.
struct TimeActionKind {
  std::string_view word;
  std::string_view success_key;
};
std::optional<TimeActionKind> time_action_kind(int code);

// Handler of `request_clock_action`: books the action for the identified employee off the UI
// thread (`time_action_task`), then shows the success or error screen; three seconds after a
// success the terminal returns to idle and forgets the employee. One action per session is in
// flight at a time: a second tap meanwhile does nothing.
class OnClockAction {
 public:
  OnClockAction(hardware::BuzzerSender buzzer, std::string language, std::shared_ptr<api::ApiClient> api_client,
                ui::WeakWindow window, std::shared_ptr<session::SessionState> session, std::shared_ptr<JobRunner> jobs);

  void operator()(int code) const;

 private:
  hardware::BuzzerSender buzzer_;
  std::string language_;
  std::shared_ptr<api::ApiClient> api_client_;
  ui::WeakWindow window_;
  std::shared_ptr<session::SessionState> session_;
  std::shared_ptr<JobRunner> jobs_;
  // Sessions (by generation) with an action under way; touched on the UI thread only.
  std::shared_ptr<std::set<std::uint64_t>> in_flight_;
};

// Runs once, three seconds after a successful action of the session `generation`: forgets the
// employee and shows the idle screen, unless a newer employee's session exists by then.
void return_to_idle_after_success(const std::shared_ptr<session::SessionState>& session, const ui::WeakWindow& window,
                                  std::uint64_t generation);

}  // namespace callbacks
