// How the process ends when exit() is called while its threads run: logging stays usable to the
// last moment, and under an exit guard the guard's stop runs once and the process ends with the
// status given, before any static object is destroyed, also when two threads call exit() at once
// or the stop joins the thread that called it; the guard's last step runs right before the end,
// whether or not the stop finished, and a static kept by core::NeverDestroyed outlasts the stop
// where a plain one made after the guard does not. Each case runs the probe beside this test, which
// ends itself that way (under the sanitizers in their build).
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "core/run_command.h"

namespace {

using namespace std::chrono_literals;

core::Subprocess::Output run_probe(const std::string& mode) {
  auto run = core::run_with_timeout({EXIT_PROBE, mode}, 60s);
  EXPECT_TRUE(run.ok()) << mode << ": " << (run.ok() ? "" : run.error().report());
  return run.ok() ? *run : core::Subprocess::Output{};
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

std::string shown(const core::Subprocess::Output& output) {
  // The logging thread's own lines say nothing here.
  std::string out;
  for (std::size_t start = 0; start < output.out.size();) {
    std::size_t end = output.out.find('\n', start);
    if (end == std::string::npos) end = output.out.size();
    const std::string line = output.out.substr(start, end - start);
    if (line.find("probe::thread") == std::string::npos) out += "  " + line + "\n";
    start = end + 1;
  }
  return "status " + std::to_string(output.exit_code) + ", signal " + std::to_string(output.signal) + "\n" + out +
         output.err;
}

TEST(ExitWhileAThreadLogs, TheThreadKeepsLoggingThroughTheStaticDestructors) {
  const auto output = run_probe("log-while-exiting");
  EXPECT_EQ(output.exit_code, 0) << shown(output);
  EXPECT_EQ(count(output.out, " INFO velko_time_terminal_client::probe: logged after the static destructors\n"), 1u)
      << shown(output);
  EXPECT_EQ(count(output.out, "lines logged by the thread meanwhile: "), 1u) << shown(output);
  EXPECT_EQ(count(output.out, "lines logged by the thread meanwhile: 0\n"), 0u) << shown(output);
  EXPECT_EQ(output.err.find("Sanitizer"), std::string::npos) << shown(output);
  EXPECT_EQ(output.err.find("runtime error"), std::string::npos) << shown(output);
}

// What the probe said of the stop and of the static object it made first, in order.
std::string stop_and_static(const std::string& out) {
  std::string seen;
  for (std::size_t start = 0; start < out.size();) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    if (line.rfind("stop ", 0) == 0 || line.ends_with(" destroyed") || line == "last ran") seen += line + "\n";
    start = end + 1;
  }
  return seen;
}

TEST(ExitGuard, EndsTheProcessAfterItsStopBeforeAnyStaticIsDestroyed) {
  struct Case {
    std::string mode;
    int status;
    std::string said;
    std::string logged;  // a part of a line that must be there
  } cases[] = {
      {"guarded", 3, "stop ran\nlast ran\n", ""},
      // The second thread waits for the end instead of running the handlers below the guard.
      {"guarded-two-threads", 4, "stop ran\nstop done\nlast ran\n", ""},
      // The stop waits for the thread that called exit(): the deadline ends it, and the last step
      // still runs.
      {"guarded-joins-caller", 5, "stop ran\nlast ran\n",
       " WARN velko_time_terminal_client::core::exit_guard: Stopping at exit did not end within 500 ms"},
      // Without the guard, exit() is what it always was.
      {"guard-gone", 0, "static destroyed\n", ""},
      // exit() destroys a plain static made after the guard before the stop runs, while the
      // program's threads may still use it; a never-destroyed one stays whole to the end.
      {"statics-after-guard", 6, "plain static destroyed\nstop ran, kept static whole\nlast ran\n", ""},
  };
  for (const auto& c : cases) {
    const auto output = run_probe(c.mode);
    EXPECT_EQ(output.signal, 0) << c.mode << "\n" << shown(output);
    EXPECT_EQ(output.exit_code, c.status) << c.mode << "\n" << shown(output);
    EXPECT_EQ(stop_and_static(output.out), c.said) << c.mode << "\n" << shown(output);
    EXPECT_NE(output.out.find(c.logged), std::string::npos) << c.mode << "\n" << shown(output);
  }
}

}  // namespace
