#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>

#include "core/run_command.h"
#include "support/process/process_state.h"
#include "support/temp_dir/temp_dir.h"

namespace {

using namespace std::chrono_literals;

TEST(RunWithTimeout, CollectsOutputAndStatus) {
  auto run = core::run_with_timeout({"/bin/sh", "-c", "printf out; printf err >&2; exit 3"}, 2000ms);
  ASSERT_TRUE(run.ok()) << run.error().report();
  EXPECT_EQ(run->out, "out");
  EXPECT_EQ(run->err, "err");
  EXPECT_EQ(run->exit_code, 3);
}

TEST(RunWithTimeout, AMissingProgramIsAnError) {
  EXPECT_FALSE(core::run_with_timeout({"no-such-program-anywhere"}, 1000ms).ok());
}

int read_pid(const std::string& file) {
  std::ifstream in(file);
  int pid = 0;
  in >> pid;
  return pid;
}

struct HungCase {
  const char* name;
  const char* script;  // $1 is the pid file
};

TEST(RunWithTimeout, AHungCommandIsKilledAndReapedAtTheDeadline) {
  const test_support::TempDir dir("run-command");
  const HungCase cases[] = {
      {"still writing nothing", "echo $$ > \"$1\"; exec /bin/sleep 30"},
      {"output closed, still running", "echo $$ > \"$1\"; exec >/dev/null 2>&1; exec /bin/sleep 30"},
  };
  int index = 0;
  for (const auto& c : cases) {
    // A file of its own per case: a stale pid from the case before must not pass for this one.
    const std::string pid_file = (dir / ("pid-" + std::to_string(index++))).string();
    const auto started = std::chrono::steady_clock::now();
    auto run = core::run_with_timeout({"/bin/sh", "-c", c.script, "sh", pid_file}, 300ms);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(run.ok()) << c.name;
    EXPECT_NE(run.error().message().find("did not finish within 300 ms"), std::string::npos) << c.name;
    EXPECT_LT(took, 10s) << c.name;  // killed at the deadline, not after the 30 s sleep
    const int pid = read_pid(pid_file);
    ASSERT_GT(pid, 0) << c.name;
    EXPECT_TRUE(process_state::reaped(pid)) << c.name;
  }
}

}  // namespace
