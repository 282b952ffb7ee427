#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/subprocess.h"

namespace core {

// Runs argv[0] (looked up on PATH, never through a shell) with standard input from /dev/null and
// both outputs captured, for at most `timeout`. A child still running then is killed and reaped,
// and the result is an error, so a hung command can never pile up behind its caller.
Result<Subprocess::Output> run_with_timeout(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

}  // namespace core
