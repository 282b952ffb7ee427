#pragma once

#include <chrono>
#include <functional>

namespace core {

// While an ExitGuard lives, exit() ends the process the program's own way: `stop` runs once, then
// the process ends at once with the status given to exit(), without the exit handlers and static
// destructors registered before the guard. A library may call exit() from wherever it stands (Qt's
// X11 platform does, from inside the event loop, when the display goes away); the process would
// otherwise destroy its static objects while the program's threads still use them.
//
// `stop` runs on a thread of its own and gets `deadline`: the thread that called exit() may be one
// that `stop` joins, or hold what it waits for; the process ends when the deadline passes all the
// same. Another thread calling exit() meanwhile waits until the process ends. Without a guard, or
// once it is destroyed, exit() does what it always did. One guard at a time.
//
// `last`, when given, runs right before the process ends, whether or not the stop finished: what
// must not outlive the process however it ends (a tone) is put right there once more. It may run
// while the stop still runs on its thread, so it must be async-signal-safe.
class ExitGuard {
 public:
  using Stop = std::function<void()>;
  using Last = void (*)() noexcept;

  ExitGuard(Stop stop, std::chrono::milliseconds deadline, Last last = nullptr);
  ~ExitGuard();
  ExitGuard(const ExitGuard&) = delete;
  ExitGuard& operator=(const ExitGuard&) = delete;
};

}  // namespace core
