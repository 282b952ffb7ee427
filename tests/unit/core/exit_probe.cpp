// Started by exit_test.cpp: ends itself one way per mode (argv[1]) and says on standard output what
// happened on the way. Everything it says is written unbuffered, as the process may end without
// flushing anything.
//   log-while-exiting   a thread logs without pause while exit() runs the static destructors
//   guarded             exit(3) under a guard
//   guarded-two-threads two threads call exit(4) at once under a guard whose stop takes a while
//   guarded-joins-caller exit(5) from a thread that the guard's stop joins
//   guard-gone          exit(0) after the guard was destroyed
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <string>
#include <string_view>
#include <thread>

#include "core/exit_guard.h"
#include "core/logging.h"

namespace {

using namespace std::chrono_literals;

void say(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// A static object made before anything else of the mode, so exit() destroys it after everything
// made later (the logging state among them).
struct Witness {
  ~Witness() { say("static destroyed\n"); }
};

std::atomic<long> g_logged{0};

// Destroyed after the logging state would be: waits until the logging thread has written a good
// many more lines, then logs itself.
struct LoggingWitness {
  ~LoggingWitness() {
    const long from = g_logged.load();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (g_logged.load() < from + 1000 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    const long during = g_logged.load() - from;
    core::log::module("probe")->info("logged after the static destructors");
    say("lines logged by the thread meanwhile: " + std::to_string(during) + "\n");
  }
};

[[noreturn]] void log_while_exiting() {
  static LoggingWitness witness;
  std::thread([] {
    for (long n = 0;; ++n) {
      core::log::module("probe::thread")->info("line {}", n);
      g_logged.fetch_add(1);
    }
  }).detach();
  while (g_logged.load() < 100) std::this_thread::sleep_for(1ms);
  std::exit(0);
}

[[noreturn]] void guarded() {
  static Witness witness;
  const core::ExitGuard guard([] { say("stop ran\n"); }, 5s);
  std::exit(3);
}

[[noreturn]] void guarded_two_threads() {
  static Witness witness;
  const core::ExitGuard guard(
      [] {
        say("stop ran\n");
        std::this_thread::sleep_for(300ms);
        say("stop done\n");
      },
      5s);
  std::latch go(3);
  for (int i = 0; i < 2; ++i) {
    std::thread([&go] {
      go.arrive_and_wait();
      std::exit(4);
    }).detach();
  }
  go.arrive_and_wait();
  for (;;) std::this_thread::sleep_for(1s);
}

[[noreturn]] void guarded_joins_caller() {
  static Witness witness;
  static std::thread caller;
  const core::ExitGuard guard(
      [] {
        say("stop ran\n");
        caller.join();
        say("stop done\n");
      },
      500ms);
  caller = std::thread([] { std::exit(5); });
  for (;;) std::this_thread::sleep_for(1s);
}

[[noreturn]] void guard_gone() {
  static Witness witness;
  {
    const core::ExitGuard guard([] { say("stop ran\n"); }, 5s);
  }
  std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string_view mode = argv[1];
  if (mode == "log-while-exiting") log_while_exiting();
  if (mode == "guarded") guarded();
  if (mode == "guarded-two-threads") guarded_two_threads();
  if (mode == "guarded-joins-caller") guarded_joins_caller();
  if (mode == "guard-gone") guard_gone();
  return 2;
}
