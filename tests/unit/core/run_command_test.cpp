#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/linked_groups.h"
#include "core/run_command.h"
#include "core/subprocess_linked.h"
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

// The pid a command wrote, once the whole line is there; 0 before.
int read_pid(const std::string& file) {
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.empty() || text.back() != '\n') return 0;
  return std::atoi(text.c_str());
}

struct HungCase {
  const char* name;
  const char* script;  // $1 is the pid file, written once the command hangs as the case says
};

// The start returns only once the command hangs: it runs on the spawning thread after the exec,
// and the deadline counts from the start's return. So the deadline passes over a hung command
// however long a loaded machine takes to get it there.
std::string hung_pid_file;
std::chrono::steady_clock::time_point hung_since;
void wait_until_hung(core::detail::SpawnStep step) {
  if (step != core::detail::SpawnStep::started) return;
  const auto limit = std::chrono::steady_clock::now() + 60s;
  while (read_pid(hung_pid_file) <= 0 && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
  hung_since = std::chrono::steady_clock::now();
}

struct PauseReset {
  ~PauseReset() { core::detail::set_spawn_pause(nullptr); }
};

TEST(RunWithTimeout, AHungCommandIsKilledAndReapedAtTheDeadline) {
  const test_support::TempDir dir("run-command");
  const HungCase cases[] = {
      {"still writing nothing", "echo $$ > \"$1\"; exec /bin/sleep 30"},
      {"output closed, still running", "exec >/dev/null 2>&1; echo $$ > \"$1\"; exec /bin/sleep 30"},
  };
  const PauseReset reset;
  core::detail::set_spawn_pause(wait_until_hung);
  int index = 0;
  for (const auto& c : cases) {
    // A file of its own per case: a stale pid from the case before must not pass for this one.
    hung_pid_file = (dir / ("pid-" + std::to_string(index++))).string();
    auto run = core::run_with_timeout({"/bin/sh", "-c", c.script, "sh", hung_pid_file}, 300ms);
    const auto took = std::chrono::steady_clock::now() - hung_since;
    const int pid = read_pid(hung_pid_file);
    ASSERT_GT(pid, 0) << c.name << ": the command never hung: " << (run.ok() ? "ran" : run.error().report());
    ASSERT_FALSE(run.ok()) << c.name;
    EXPECT_NE(run.error().message().find("did not finish within 300 ms"), std::string::npos) << c.name;
    EXPECT_LT(took, 10s) << c.name;  // killed at the deadline, not after the 30 s sleep
    EXPECT_TRUE(process_state::reaped(pid)) << c.name;
  }
}

// Where a test holds the parent of a linked spawn (a loaded machine may deschedule it anywhere):
// until the test has run the signal path's kill pass. Before the go the command cannot run, so
// nothing comes to end the hold there: it ends after 200 ms (longer would only slow the test).
struct Hold {
  std::optional<core::detail::SpawnStep> at;
  std::string pid_file;
  std::mutex mutex;
  std::condition_variable cv;
  bool killed = false;
  std::vector<core::detail::SpawnStep> passed;
  bool ran_while_held = false;  // the command wrote its pids while the parent stood at `at`
};
Hold* hold = nullptr;

void hold_parent(core::detail::SpawnStep step) {
  std::unique_lock lock(hold->mutex);
  hold->passed.push_back(step);
  if (step != hold->at) return;
  const auto limit = step < core::detail::SpawnStep::released ? 200ms : 20s;
  hold->cv.wait_for(lock, limit, [] { return hold->killed; });
  hold->ran_while_held = std::ifstream(hold->pid_file).peek() != std::ifstream::traits_type::eof();
}

// Not held, then each step of the start.
const std::optional<core::detail::SpawnStep> kHolds[] = {
    std::nullopt,
    core::detail::SpawnStep::forked,
    core::detail::SpawnStep::ready,
    core::detail::SpawnStep::listed,
    core::detail::SpawnStep::released,
    core::detail::SpawnStep::started,
};

const char* step_name(std::optional<core::detail::SpawnStep> step) {
  using core::detail::SpawnStep;
  if (!step) return "nowhere";
  switch (*step) {
    case SpawnStep::forked:
      return "after the fork";
    case SpawnStep::ready:
      return "with the child ready";
    case SpawnStep::listed:
      return "after the listing";
    case SpawnStep::released:
      return "after the go";
    case SpawnStep::started:
      return "after the exec";
  }
  return "?";
}

// Every command waited for is on the list that a terminating signal's handler kills, before it can
// run: wherever its parent stands when the command runs, the whole group goes (the command and what
// it started), and the wait returns at once. The kill pass comes the moment both pids are written.
TEST(RunWithTimeout, AWaitedForCommandIsEndedWithItsGroupFromTheSignalPath) {
  using core::detail::SpawnStep;
  const test_support::TempDir dir("run-command-linked");
  int index = 0;
  for (const auto& at : kHolds) {
    SCOPED_TRACE(std::string("held ") + step_name(at));
    Hold held;
    held.at = at;
    held.pid_file = (dir / ("pids-" + std::to_string(index++))).string();
    hold = &held;
    core::detail::set_spawn_pause(hold_parent);
    const PauseReset reset;
    std::optional<core::Result<core::Subprocess::Output>> run;
    std::jthread waiter([&] {
      run = core::run_with_timeout(
          {"/bin/sh", "-c", "/bin/sleep 600 & echo $! >> \"$1\"; echo $$ >> \"$1\"; wait", "sh", held.pid_file}, 60s);
    });
    const auto listed_by = std::chrono::steady_clock::now() + 10s;
    std::vector<int> pids;
    while (pids.size() < 2 && std::chrono::steady_clock::now() < listed_by) {
      std::this_thread::sleep_for(1ms);
      std::ifstream in(held.pid_file);
      pids.clear();
      for (int pid = 0; in >> pid;) pids.push_back(pid);
    }
    ASSERT_EQ(pids.size(), 2u);
    EXPECT_EQ(::getpgid(pids[1]), pids[1]) << "the command leads its own group";
    const auto killing = std::chrono::steady_clock::now();
    core::linked_groups::kill_all();
    {
      std::lock_guard lock(held.mutex);
      held.killed = true;
    }
    held.cv.notify_all();
    waiter.join();
    EXPECT_LT(std::chrono::steady_clock::now() - killing, 5s);
    ASSERT_TRUE(run.has_value());
    ASSERT_TRUE(run->ok()) << run->error().report();
    EXPECT_EQ((*run)->signal, SIGKILL);
    EXPECT_TRUE(process_state::reaped(pids[1]));
    EXPECT_TRUE(process_state::ended_within(pids[0], 5s)) << "the command's own child";
    if (at) {
      EXPECT_NE(std::find(held.passed.begin(), held.passed.end(), *at), held.passed.end()) << "never held";
      EXPECT_EQ(held.ran_while_held, *at >= SpawnStep::released) << "the command runs only after the go";
    }
  }
}

// The signal path's kill pass before a command starts, or at each step of its start: a command
// listed after the pass never runs, and its start fails; one listed before dies with its group. The
// pass closes the list for good, so each case runs in a process of its own (which the pass alone
// does not end: the handler raises the signal again after it).
std::string kill_pass_while_starting(std::optional<core::detail::SpawnStep> at, const std::string& pid_file) {
  static std::optional<core::detail::SpawnStep> pass_at;
  pass_at = at;
  if (at) {
    core::detail::set_spawn_pause([](core::detail::SpawnStep step) {
      if (step == pass_at) core::linked_groups::close_and_kill_all();
    });
  } else {
    core::linked_groups::close_and_kill_all();
  }
  const auto started = std::chrono::steady_clock::now();
  auto run = core::run_with_timeout(
      {"/bin/sh", "-c", "/bin/sleep 600 & echo $! >> \"$1\"; echo $$ >> \"$1\"; wait", "sh", pid_file}, 10s);
  if (std::chrono::steady_clock::now() - started > 5s) return "the start or the wait lasted";
  if (!at || *at <= core::detail::SpawnStep::ready) {
    if (run.ok()) return "started after the kill pass";
    if (run.error().causes() != std::vector<std::string>{core::os_error_text(ECANCELED)}) {
      return "failed otherwise: " + run.error().report();
    }
  } else if (*at == core::detail::SpawnStep::listed && !run.ok()) {
    // Killed before its go: the go finds the child gone (the start fails naming the kill) or still
    // going (the wait sees the kill); it never runs either way.
    if (run.error().causes() != std::vector<std::string>{"Ended by signal 9 (SIGKILL) before it started"}) {
      return "failed otherwise: " + run.error().report();
    }
  } else if (!run.ok() || run->signal != SIGKILL) {
    return "not ended by the kill pass: " + (run.ok() ? std::to_string(run->exit_code) : run.error().report());
  }
  if ((!at || *at <= core::detail::SpawnStep::listed) && std::ifstream(pid_file)) return "the command ran";
  return {};
}

TEST(RunWithTimeout, NothingStartedAfterTheSignalPathRuns) {
  // Each case in a fork of this process (the default style), which shares the pid files' folder.
  const test_support::TempDir dir("run-command-closed");
  int index = 0;
  for (const auto& at : kHolds) {
    SCOPED_TRACE(at ? std::string("kill pass ") + step_name(at) : "kill pass before the start");
    const std::string pid_file = (dir / ("pids-" + std::to_string(index++))).string();
    EXPECT_EXIT(
        {
          const std::string fault = kill_pass_while_starting(at, pid_file);
          std::fputs(fault.c_str(), stderr);
          std::_Exit(fault.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    std::ifstream in(pid_file);
    for (int pid = 0; in >> pid;) EXPECT_TRUE(process_state::ended_within(pid, 5s)) << pid << " outlived the pass";
  }
}

}  // namespace
