// The buzzer's output must be off whenever the program ends, even in the middle of a tone.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <thread>

#include "hardware/buzzer.h"
#include "pwm/pwm_tree.h"

namespace {

using namespace std::chrono_literals;

enum class Ending { signal_term, signal_int, exit_from_main, earlier_handler };

void earlier_handler(int) {
  ::_exit(3);
}

// The child: a buzzer playing a long tone on a thread of its own, then the chosen ending. For an
// exit from main it waits until the parent has seen the tone start (a byte on `go`).
[[noreturn]] void child(const std::filesystem::path& chip, Ending ending, int go) {
  if (ending == Ending::earlier_handler) std::signal(SIGTERM, earlier_handler);
  auto pwm = hardware::open_sysfs_pwm(chip, 0, hardware::PwmState{}, 20ms);
  if (!pwm.ok()) ::_exit(90);
  auto* buzzer = new hardware::Buzzer(std::move(*pwm), 18);  // never released: the process just ends
  std::thread([buzzer] { buzzer->play_tone(440.0, 60s); }).detach();
  if (ending == Ending::exit_from_main) {
    char c = 0;
    if (::read(go, &c, 1) == 1) std::exit(0);
    ::_exit(91);
  }
  for (;;) ::pause();
}

bool wait_for_enable(const pwm_testing::PwmTree& tree, const std::string& value) {
  for (int i = 0; i < 500; ++i) {
    if (tree.read_channel(0, "enable") == value) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(PwmStop, TheOutputIsOffHoweverTheProgramEnds) {
  struct Case {
    Ending ending;
    int signal;  // sent by the parent; 0: none
    bool killed_by_signal;
    int exit_code;
  } cases[] = {
      {Ending::signal_term, SIGTERM, true, 0},
      {Ending::signal_int, SIGINT, true, 0},
      {Ending::exit_from_main, 0, false, 0},
      {Ending::earlier_handler, SIGTERM, false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.ending));
    pwm_testing::PwmTree tree;
    tree.add_channel(0, 0);
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) child(tree.chip_dir(0), c.ending, go[0]);

    const bool started = wait_for_enable(tree, "1");
    if (c.signal != 0) {
      ::kill(pid, c.signal);
    } else {
      (void)::write(go[1], "x", 1);
    }
    ::close(go[0]);
    ::close(go[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(started) << "the tone never started";
    if (c.killed_by_signal) {
      ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
      EXPECT_EQ(WTERMSIG(status), c.signal) << "the signal still ends the program";
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
      EXPECT_EQ(WEXITSTATUS(status), c.exit_code);
    }
    EXPECT_EQ(tree.read_channel(0, "enable"), "0");
  }
}

}  // namespace
