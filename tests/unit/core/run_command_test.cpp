#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/linked_groups.h"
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

// Every command waited for is on the list that a terminating signal's handler kills: the whole
// group goes (the command and what it started), and the wait returns at once.
TEST(RunWithTimeout, AWaitedForCommandIsEndedWithItsGroupFromTheSignalPath) {
  const test_support::TempDir dir("run-command-linked");
  const std::string pid_file = (dir / "pids").string();
  std::optional<core::Result<core::Subprocess::Output>> run;
  std::jthread waiter([&] {
    run = core::run_with_timeout(
        {"/bin/sh", "-c", "/bin/sleep 600 & echo $! >> \"$1\"; echo $$ >> \"$1\"; wait", "sh", pid_file}, 60s);
  });
  const auto listed_by = std::chrono::steady_clock::now() + 10s;
  std::vector<int> pids;
  while (pids.size() < 2 && std::chrono::steady_clock::now() < listed_by) {
    std::this_thread::sleep_for(5ms);
    std::ifstream in(pid_file);
    pids.clear();
    for (int pid = 0; in >> pid;) pids.push_back(pid);
  }
  ASSERT_EQ(pids.size(), 2u);
  EXPECT_EQ(::getpgid(pids[1]), pids[1]) << "the command leads its own group";
  const auto killing = std::chrono::steady_clock::now();
  core::linked_groups::kill_all();
  waiter.join();
  EXPECT_LT(std::chrono::steady_clock::now() - killing, 5s);
  ASSERT_TRUE(run.has_value());
  ASSERT_TRUE(run->ok()) << run->error().report();
  EXPECT_EQ((*run)->signal, SIGKILL);
  EXPECT_TRUE(process_state::reaped(pids[1]));
  EXPECT_TRUE(process_state::ended_within(pids[0], 5s)) << "the command's own child";
}

}  // namespace
