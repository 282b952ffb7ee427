#pragma once

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/subprocess.h"

namespace core {

// How one command runs: its deadline, the stop request of the job that waits for it, what it reads.
struct CommandRun {
  std::chrono::milliseconds deadline;
  std::stop_token stop = {};                        // none: the stop of the owned thread it runs on, if any
  std::optional<std::string> input = std::nullopt;  // none: stdin is /dev/null
};

// Runs argv[0] (looked up on PATH, never through a shell) with both outputs captured, for at most
// `run.deadline` and only until `run.stop` is requested. A child still running then is ended with
// its process group and reaped, and the result is an error ("... did not finish within N ms" or
// "... was stopped"), so a hung command can never pile up behind its caller nor hold up a shutdown.
// The command also dies with the program, whatever ends it (see Subprocess::Options::die_with_program):
// it is spawned and waited for on the calling thread, which is what the parent-death signal needs.
Result<Subprocess::Output> run_command(const std::vector<std::string>& argv, const CommandRun& run);

inline Result<Subprocess::Output> run_with_timeout(const std::vector<std::string>& argv,
                                                   std::chrono::milliseconds timeout, std::stop_token stop = {}) {
  return run_command(argv, CommandRun{timeout, std::move(stop)});
}

}  // namespace core
