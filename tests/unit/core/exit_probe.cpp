// Started by exit_test.cpp: ends itself one way per mode (argv[1]) and says on standard output what
// happened on the way. Everything it says is written unbuffered, as the process may end without
// flushing anything.
//   log-while-exiting   a thread logs without pause while exit() runs the static destructors
//   guarded             exit(3) under a guard
//   guarded-two-threads two threads call exit(4) at once under a guard whose stop takes a while
//   guarded-joins-caller exit(5) from a thread that the guard's stop joins
//   guard-gone          exit(0) after the guard was destroyed
//   statics-after-guard exit(6) under a guard, with two statics made after it: a plain one and one
//                       that is never destroyed; the stop tells whether the second is still whole
// Every guard's last step says "last ran".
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
#include "core/never_destroyed.h"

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

// The guards' last step: async-signal-safe, as it may run beside the stop.
void say_last() noexcept {
  constexpr char kText[] = "last ran\n";
  [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, kText, sizeof kText - 1);
}

// A static object that says when it is destroyed, and is no longer whole then.
struct Loud {
  explicit Loud(const char* name) : name(name) {}
  ~Loud() {
    whole = false;
    say(std::string(name) + " destroyed\n");
  }
  const char* name;
  bool whole = true;
};

Loud& plain_static() {
  static Loud loud("plain static");
  return loud;
}

Loud& kept_static() {
  static core::NeverDestroyed<Loud> loud("kept static");
  return *loud;
}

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
  const core::ExitGuard guard([] { say("stop ran\n"); }, 5s, say_last);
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
      5s, say_last);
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
      500ms, say_last);
  // The thread waits until it is `caller`: the stop would otherwise find no thread there to join.
  static std::latch assigned(1);
  caller = std::thread([] {
    assigned.wait();
    std::exit(5);
  });
  assigned.count_down();
  for (;;) std::this_thread::sleep_for(1s);
}

[[noreturn]] void guard_gone() {
  static Witness witness;
  {
    const core::ExitGuard guard([] { say("stop ran\n"); }, 5s, say_last);
  }
  std::exit(0);
}

[[noreturn]] void statics_after_guard() {
  static Witness witness;
  const core::ExitGuard guard(
      [] { say(kept_static().whole ? "stop ran, kept static whole\n" : "stop ran, kept static gone\n"); }, 5s,
      say_last);
  (void)plain_static();
  (void)kept_static();
  std::exit(6);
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
  if (mode == "statics-after-guard") statics_after_guard();
  return 2;
}
