// The start of a command that dies with the program when a step of the start goes wrong: the child
// is killed before it can run, the go cannot be sent, close_range is missing.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.h"
#include "core/subprocess.h"
#include "core/subprocess_linked.h"
#include "support/process/process_state.h"

namespace {

using core::detail::SpawnStep;

core::Subprocess::Options linked() {
  core::Subprocess::Options options;
  options.die_with_program = true;
  return options;
}

struct SeamReset {
  ~SeamReset() {
    core::detail::set_spawn_pause_with_child(nullptr);
    core::detail::set_spawn_calls(nullptr, nullptr);
  }
};

struct KillCase {
  SpawnStep at;
  int signal;
  const char* cause;
};
const KillCase* kill_case = nullptr;
pid_t killed = -1;

// Kills the child at the case's step and returns once it has ended, unreaped: the start finds it
// dead whether it had said "ready" yet or not.
void kill_child(SpawnStep step, pid_t child) {
  if (step != kill_case->at) return;
  killed = child;
  ASSERT_EQ(::kill(child, kill_case->signal), 0);
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
}

TEST(LinkedStart, AChildKilledBeforeItRunsFailsTheStartNamingTheSignal) {
  // Blocked until the child is set up, a catchable signal still ends it before it can say "ready".
  const KillCase cases[] = {
      {SpawnStep::forked, SIGKILL, "Ended by signal 9 (SIGKILL) before it started"},
      {SpawnStep::forked, SIGTERM, "Ended by signal 15 (SIGTERM) before it started"},
      {SpawnStep::ready, SIGKILL, "Ended by signal 9 (SIGKILL) before it started"},
      {SpawnStep::ready, SIGHUP, "Ended by signal 1 (SIGHUP) before it started"},
  };
  const SeamReset reset;
  core::detail::set_spawn_pause_with_child(kill_child);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause + std::string(c.at == SpawnStep::forked ? ", killed after the fork" : ", killed when ready"));
    kill_case = &c;
    killed = -1;
    auto started = core::Subprocess::spawn({"/bin/sh", "-c", "exit 0"}, linked());
    ASSERT_FALSE(started.ok()) << "exit status " << started->wait().exit_code << ", signal " << started->wait().signal;
    EXPECT_EQ(started.error().message(), "Failed to start /bin/sh");
    EXPECT_EQ(started.error().causes(), std::vector<std::string>{c.cause});
    ASSERT_GT(killed, 0) << "never reached the step";
    EXPECT_TRUE(process_state::reaped(killed));
  }
}

ssize_t refuse_send(int, const void*, std::size_t, int) {
  errno = ENOBUFS;
  return -1;
}

// The go cannot be sent to a child that waits for it: the start ends the child and fails instead of
// waiting for its word for ever. Run in a process of its own with an alarm, so a start that hangs
// fails the test instead of blocking it.
TEST(LinkedStart, AGoThatCannotBeSentEndsTheChildAndFailsTheStart) {
  EXPECT_EXIT(
      {
        ::alarm(20);
        core::detail::set_spawn_calls(refuse_send, nullptr);
        auto started = core::Subprocess::spawn({"/bin/sh", "-c", "exit 0"}, linked());
        std::string fault;
        if (started.ok()) {
          fault = "started";
        } else if (started.error().message() != "Failed to start /bin/sh" ||
                   started.error().causes() != std::vector<std::string>{core::os_error_text(ENOBUFS)}) {
          fault = "failed otherwise: " + started.error().report();
        } else if (::waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD) {
          fault = "the child was not reaped";
        }
        std::fputs(fault.c_str(), stderr);
        std::_Exit(fault.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "^$");
}

int no_close_range(unsigned, unsigned, unsigned) {
  errno = ENOSYS;
  return -1;
}

// On a kernel without close_range the descriptors are closed one by one: those below the start's
// own channel and those above it (here one at a high number), none of them close-on-exec.
TEST(LinkedStart, WithoutCloseRangeNoDescriptorReachesTheCommand) {
  const int low = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(low, 3);
  const int high = ::dup2(low, 900);
  ASSERT_EQ(high, 900);
  const SeamReset reset;
  core::detail::set_spawn_calls(nullptr, no_close_range);
  auto run = core::Subprocess::run({"/bin/sh", "-c", "/bin/ls /proc/$$/fd; :"}, std::nullopt, linked());
  ::close(low);
  ::close(high);
  ASSERT_TRUE(run.ok()) << run.error().report();
  EXPECT_EQ(run->out, "0\n1\n2\n");
}

}  // namespace
