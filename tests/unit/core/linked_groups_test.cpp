// The termination handler as the program installs it at start: each case in a process of its own,
// since the handler closes the list for good and the signal ends the process.
#include <csignal>
#include <cstdlib>

#include <gtest/gtest.h>

#include "core/linked_groups.h"

namespace {

const int kSignals[] = {SIGHUP, SIGINT, SIGTERM};

// Started with the signal ignored (under nohup, or as a background job): it stays ignored, so it
// neither ends the program nor runs the kill pass.
TEST(TerminationHandler, ASignalIgnoredAtStartStaysIgnored) {
  for (const int signal : kSignals) {
    SCOPED_TRACE(sigabbrev_np(signal));
    EXPECT_EXIT(
        {
          std::signal(signal, SIG_IGN);
          core::linked_groups::install_termination_handler();
          std::raise(signal);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// Otherwise the handler runs and the signal still ends the program, as the default would.
TEST(TerminationHandler, ASignalWithItsDefaultActionStillEndsTheProgram) {
  for (const int signal : kSignals) {
    SCOPED_TRACE(sigabbrev_np(signal));
    EXPECT_EXIT(
        {
          std::signal(signal, SIG_DFL);
          core::linked_groups::install_termination_handler();
          struct sigaction installed {};
          ::sigaction(signal, nullptr, &installed);
          if (installed.sa_handler == SIG_DFL) std::_Exit(2);  // no handler: nothing would end the groups
          std::raise(signal);
          std::_Exit(0);
        },
        ::testing::KilledBySignal(signal), "");
  }
}

}  // namespace
