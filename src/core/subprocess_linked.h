#pragma once

#include <sys/types.h>
#include <cstddef>
#include <optional>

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

struct LinkedChild {
  pid_t pid = -1;
  int error = 0;        // the errno of the step that failed; ECANCELED: the signal path had run
  bool listed = false;  // on the signal path's list (see linked_groups), until Subprocess reaps it
  // The wait status of a child that ended before it could exec without saying why (killed from
  // outside); the start failed.
  std::optional<int> ended_early;
};

// Starts `args[0]` (looked up on PATH) with fork and exec, so that the child can ask for SIGKILL
// when its parent goes (posix_spawn cannot set that). The signal comes when the *thread* that
// forked ends, not only the process: the caller must be the thread that waits for the child.
// The child's group is on the signal path's list before the child may exec; once that path has run,
// the child is ended before it execs and the start fails.
LinkedChild spawn_linked(char* const* args, const LinkedChildSetup& setup);

// The points the parent passes while it starts a linked child, in this order.
enum class SpawnStep {
  forked,    // the child exists and sets up its group and descriptors
  ready,     // the child's group is set up; the child waits for the go
  listed,    // the group is on the list (or refused: full, closed)
  released,  // the go is sent: the child may exec
  started,   // the exec has been reported
};
// A test seam: `pause` runs on the spawning thread at each step, so a test can hold the parent
// there (as a loaded machine may). None (the default) in the program.
void set_spawn_pause(void (*pause)(SpawnStep));
// The same, told the child's pid, so that a test can act on the child at a step.
void set_spawn_pause_with_child(void (*pause)(SpawnStep, pid_t child));

// Test seams for the two calls whose failures a test cannot bring about otherwise: the send of the
// go (the parent's side) and close_range (the child's side, between fork and exec: a replacement
// must be async-signal-safe). Null (the default): the real calls.
using SendCall = ssize_t (*)(int fd, const void* data, std::size_t size, int flags);
using CloseRangeCall = int (*)(unsigned first, unsigned last, unsigned flags);
void set_spawn_calls(SendCall send, CloseRangeCall close_range);

}  // namespace core::detail
