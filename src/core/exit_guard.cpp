#include "core/exit_guard.h"

#include <stdlib.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "core/logging.h"
#include "core/never_destroyed.h"

namespace core {
namespace {

struct Armed {
  ExitGuard::Stop stop;
  std::chrono::milliseconds deadline;
  ExitGuard::Last last;
};

// Never destroyed: the exit handler takes it after the static destructors registered later ran.
std::mutex& guard_mutex() {
  static NeverDestroyed<std::mutex> mutex;
  return *mutex;
}
Armed* g_armed = nullptr;  // guarded by guard_mutex()

struct Ending {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
};

void on_process_exit(int status, void*) {
  std::unique_lock lock(guard_mutex());
  if (g_armed == nullptr) return;
  // The lock is kept until the process ends: a thread calling exit() meanwhile waits for that above,
  // and the guard cannot go away under the stop.
  auto ending = std::make_shared<Ending>();
  auto run = [ending, &stop = g_armed->stop] {
    stop();
    {
      std::lock_guard done_lock(ending->mutex);
      ending->done = true;
    }
    ending->cv.notify_all();
  };
  try {
    std::thread(run).detach();
  } catch (const std::system_error&) {
    run();  // no thread to be had: the stop runs here, unguarded by the deadline
  }
  std::unique_lock done_lock(ending->mutex);
  if (!ending->cv.wait_for(done_lock, g_armed->deadline, [&] { return ending->done; })) {
    core::log::module("core::exit_guard")
        ->warn("Stopping at exit did not end within {} ms; ending the process without it", g_armed->deadline.count());
  }
  if (g_armed->last != nullptr) g_armed->last();
  ::_exit(status);
}

}  // namespace

ExitGuard::ExitGuard(Stop stop, std::chrono::milliseconds deadline, Last last) {
  // glibc takes each handler off its list before running it and lets a second thread in exit() go on
  // with the next one meanwhile. With one copy per thread that may call exit() at once (the UI
  // thread, a render thread) and one to spare, each of them meets the guard before any handler
  // registered earlier.
  static std::once_flag registered;
  std::call_once(registered, [] {
    for (int copy = 0; copy < 3; ++copy) ::on_exit(on_process_exit, nullptr);
  });
  std::lock_guard lock(guard_mutex());
  delete g_armed;
  g_armed = new Armed{std::move(stop), deadline, last};
}

ExitGuard::~ExitGuard() {
  std::lock_guard lock(guard_mutex());
  delete g_armed;
  g_armed = nullptr;
}

}  // namespace core
