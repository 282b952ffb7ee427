/*
 * Gathers network facts by running command-line tools and reading their trimmed output. A command
 * that fails affects only its own field.
 */
#include "callbacks/network_info.h"

#include <QString>

#include <optional>
#include <vector>

#include "core/run_command.h"
#include "core/utf8.h"

namespace callbacks {
namespace {

// The command's output trimmed of Unicode white space, when it ran to exit status 0 and printed
// valid UTF-8.
std::optional<std::string> trimmed_output(const std::vector<std::string>& argv, std::chrono::milliseconds deadline) {
  auto run = core::run_with_timeout(argv, deadline);
  if (!run.ok() || !run->success() || !core::is_valid_utf8(run->out)) return std::nullopt;
  return QString::fromUtf8(run->out.data(), static_cast<qsizetype>(run->out.size())).trimmed().toStdString();
}

// Treats a failed command and a blank answer alike.
std::string or_not_available(std::optional<std::string> text) {
  return text && !text->empty() ? std::move(*text) : std::string("N/A");
}

}  // namespace

bool network_connected(std::chrono::milliseconds deadline) {
  auto run = core::run_with_timeout({"hostname", "-I"}, deadline);
  if (!run.ok() || !run->success()) return false;
  // Lossy conversion lets invalid bytes count as output here, whereas trimmed_output() rejects
  // them. An answer of " \n" trims to nothing and means not connected.
  return !QString::fromStdString(core::to_utf8_lossy(run->out)).trimmed().isEmpty();
}

NetworkInfo network_info(std::chrono::milliseconds deadline) {
  NetworkInfo info;
  info.wifi_ssid = trimmed_output({"iwgetid", "-r"}, deadline).value_or("");
  info.lan_ips = or_not_available(trimmed_output({"hostname", "-I"}, deadline));
  // curl's own limit of three seconds (`-m 3`) applies besides `deadline`, and whichever is
  // shorter ends the request.
  info.public_ip = or_not_available(trimmed_output({"curl", "-s", "-m", "3", std::string(kPublicIpService)}, deadline));
  return info;
}

}  // namespace callbacks
