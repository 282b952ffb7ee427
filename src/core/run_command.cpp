/*
 * Runs one command under a deadline and a stop token by spawning a child and collecting its
 * output, and turns a run that was cut short into an error text.
 */
#include "core/run_command.h"

#include <fmt/format.h>

#include "core/thread_stop.h"

namespace core {

Result<Subprocess::Output> run_command(const std::vector<std::string>& argv, const CommandRun& run) {
  Subprocess::Options options;
  options.stdin_pipe = run.input.has_value();
  options.die_with_program = true;
  // Without a token of its own, the command ends with the owned thread that waits for it.
  const std::stop_token stop = run.stop.stop_possible() ? run.stop : this_thread_stop_token();
  auto child = Subprocess::spawn(argv, options);
  if (!child.ok()) return std::move(child).error();
  auto output = child->communicate_until(std::chrono::steady_clock::now() + run.deadline, stop,
                                         run.input ? std::optional<std::string_view>(*run.input) : std::nullopt);
  if (output) return std::move(*output);
  // No output means the child was cut short. The stop is tested first, so it is the one reported
  // when the deadline has passed too.
  if (stop.stop_requested()) return AppError::msg(fmt::format("{} was stopped", argv.front()));
  return AppError::msg(fmt::format("{} did not finish within {} ms", argv.front(), run.deadline.count()));
}

}  // namespace core
