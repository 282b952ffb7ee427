#pragma once

#include <sys/types.h>

namespace core::detail {

// How a child that dies with the program starts: its three standard descriptors (-1 for stdin:
// /dev/null; -1 for an output: inherited) and where it stands.
struct LinkedChildSetup {
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  const char* working_directory = nullptr;  // null: this process's
  bool new_session = false;                 // else a process group of its own
};

// Starts `args[0]` (looked up on PATH) with fork and exec, so that the child can ask for SIGKILL
// when its parent goes (posix_spawn cannot set that). The signal comes when the *thread* that
// forked ends, not only the process: the caller must be the thread that waits for the child.
// The child's pid, or the negated errno of the step that failed.
pid_t spawn_linked(char* const* args, const LinkedChildSetup& setup);

}  // namespace core::detail
