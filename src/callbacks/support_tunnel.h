#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "callbacks/job_runner.h"
#include "callbacks/support_tunnel_slot.h"
#include "config/settings.h"
#include "hardware/buzzer.h"
#include "ui/post.h"

// The remote-support tunnel: ssh forwards the terminal's port 22 to a port the support host
// allocates, read from ssh's error output. Each start is an attempt with a token in the shared
// slot; the slot holds the ssh process from its start until it is stopped or fails, so no ssh is
// ever left behind, and an attempt that was stopped or replaced reports nothing.
namespace callbacks {

struct SupportTunnelJob {
  hardware::BuzzerSender buzzer;
  std::string ssh_key_path;
  std::string vps_user;
  std::string vps_host;
  ui::WeakWindow window;
  std::shared_ptr<callbacks::SupportTunnelSlot> support_tunnel;
  std::uint16_t vps_port = 22;
  callbacks::SupportTunnelSlot::Token token = 0;
};

// What one line of ssh's error output means while the tunnel is being set up.
struct TunnelPort {
  int port = 0;
};
struct TunnelError {};
using TunnelLine = std::variant<std::monostate, TunnelPort, TunnelError>;
TunnelLine classify_tunnel_line(std::string_view line);

// The job, on a job thread: runs ssh and reports connected or failed; once connected it stays to
// notice the tunnel's end.
void support_tunnel_thread(SupportTunnelJob job, std::stop_token stop);

// Kills and reaps the tunnel held in the slot, if any, and ends every attempt.
void stop_support_tunnel(callbacks::SupportTunnelSlot& slot);
// The same at the program's end, without a log line: the shutdown line stays the last one.
void end_support_tunnel_at_exit(callbacks::SupportTunnelSlot& slot);

// The confirmed actions "start-support" and "stop-support", on the UI thread.
void start_support_confirmed(hardware::BuzzerSender buzzer, const config::Settings& settings,
                             const ui::WeakWindow& window, std::shared_ptr<callbacks::SupportTunnelSlot> slot,
                             JobRunner& jobs);
void stop_support_confirmed(hardware::BuzzerSender buzzer, const ui::WeakWindow& window,
                            callbacks::SupportTunnelSlot& slot);

}  // namespace callbacks
