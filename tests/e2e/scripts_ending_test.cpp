// However scripts/run ends, what it started ends with it: killed outright once the terminal runs,
// none of its processes stays and the next scripts/run starts; ended during its build, the build
// ends too and the run lock is free; a dev server whose program was relinked while it ran is still
// ended with the run; the files that name sample cards are the owner's alone. A stop during the
// build is prompt however the build's leader takes it, and the watcher that stands in for a killed
// script sleeps until it is needed.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/running_program.h"
#include "e2e/scripts_run.h"
#include "support/temp_dir/temp_dir.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += name + "\n";
  return text;
}

TEST_F(ScriptsRun, KilledOutrightItLeavesNoneOfItsProcessesAndTheNextRunStarts) {
  RunningProgram& first = start();
  ASSERT_TRUE(first.wait_for_line("Time Terminal ready!", 180s)) << dump(first);
  const std::vector<pid_t> started = descendants(first.pid());
  // The terminal, Xvfb, the sensor simulator, the dev server and the log follower at least.
  ASSERT_GE(started.size(), 5u);

  ASSERT_TRUE(first.kill(SIGKILL));
  // Each is told by the kernel as the script dies; the terminal takes a moment to shut down.
  EXPECT_EQ(joined(alive_after(started, 15s)), "");
  EXPECT_TRUE(first.wait(15s)) << dump(first);

  RunningProgram& second = start();
  EXPECT_TRUE(second.wait_for_line("Time Terminal ready!", 180s)) << dump(second);
}

TEST_F(ScriptsRun, ADevServerRelinkedWhileItRunsEndsWithTheRun) {
  RunningProgram& run = start();
  ASSERT_TRUE(run.wait_for_line("Time Terminal ready!", 180s)) << dump(run);
  const pid_t server = std::stoi(read_file(run_dir() / "dev-server.pid"));
  ASSERT_TRUE(process_alive(server));

  // What a build does to a program that runs: a new file in its place, the same bytes here.
  const fs::path program = kBuild / "tools/dev-server/dev-server";
  const fs::path relinked = program.string() + ".relinked";
  fs::copy_file(program, relinked, fs::copy_options::overwrite_existing);
  fs::rename(relinked, program);
  ASSERT_NE(fs::read_symlink("/proc/" + std::to_string(server) + "/exe").string().find("(deleted)"), std::string::npos);

  stop(run);
  EXPECT_EQ(joined(alive_after({server}, 10s)), "");
  if (process_alive(server)) ::kill(server, SIGKILL);  // not left to outlive the test
}

// The dev server's log lists the sample cards and the PIN digests it is sent, and scripts/sim writes
// card UIDs to the control files: like the configuration, they are for the owner alone.
TEST_F(ScriptsRun, TheFilesThatNameSampleCardsAreTheOwnersAlone) {
  // Left by an earlier run with a looser mode: a run makes them anew.
  fs::create_directories(run_dir());
  for (const char* name : {"dev-server.log", "card-control"}) {
    std::ofstream(run_dir() / name).close();
    fs::permissions(run_dir() / name,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  }
  RunningProgram& run = start();
  ASSERT_TRUE(run.wait_for_line("Time Terminal ready!", 180s)) << dump(run);
  for (const char* name : {"config.toml", "dev-server.log", "card-control", "finger-control", "ui-control"}) {
    EXPECT_EQ(static_cast<int>(fs::status(run_dir() / name).permissions() & fs::perms::all), 0600) << name;
  }
}

// The state and the parent of a process, from /proc/PID/stat.
struct StateAndParent {
  std::string state;
  pid_t parent = 0;
};

StateAndParent state_and_parent(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(") ");
  StateAndParent found;
  if (close != std::string::npos) std::istringstream(stat.substr(close + 2)) >> found.state >> found.parent;
  return found;
}

// The children of `parent` once it has `count` of them (as many as it has after `bound` otherwise).
std::vector<pid_t> children_once(pid_t parent, std::size_t count, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  std::vector<pid_t> children;
  do {
    children.clear();
    for (const pid_t pid : descendants(parent)) {
      if (state_and_parent(pid).parent == parent) children.push_back(pid);
    }
    if (children.size() >= count) break;
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return children;
}

// How the build's leader meets the end: as cmake does, as a program that ignores SIGTERM, or in the
// moment before it calls setsid (drawn out by a stand-in for setsid), when it has no group yet.
enum class Leader { ends_on_term, ignores_term, not_yet_in_its_group };

// scripts/run copied into a project of its own whose build folder is configured, with a stand-in
// for cmake first on PATH: its build starts a worker of its own, as cmake starts ninja, and works
// until it is ended.
class ScriptsRunBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(copy_.build());
    std::ofstream(copy_.build() / "CMakeCache.txt").close();
    std::ofstream(copy_.build() / "build.ninja").close();
  }

  void stand_in_build(Leader leader) const {
    const std::string pids = build_pids().string();
    copy_.stand_in("cmake", std::string("#!/bin/sh\n[ \"$1\" = --build ] || exit 0\n") +
                                (leader == Leader::ignores_term ? "trap '' TERM\n" : "") +
                                "sleep 600 &\necho \"$$ $!\" >\"" + pids + ".new\"\nmv \"" + pids + ".new\" \"" + pids +
                                "\"\nwait\n");
    if (leader != Leader::not_yet_in_its_group) return;
    // A SIGTERM in that moment is missed, as one that arrives before the leader starts setsid may be,
    // and the build then starts in its group after all.
    const std::string setsid = on_path("setsid").string();
    copy_.stand_in("setsid", "#!/bin/sh\n[ \"$2\" = --build ] || exec " + setsid + " \"$@\"\ntrap 'exec " + setsid +
                                 " \"$@\"' TERM\n: >\"" + setsid_waits().string() +
                                 "\"\ni=0\nwhile [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done\nexec " + setsid +
                                 " \"$@\"\n");
  }

  static fs::path on_path(const std::string& command) {
    std::string path = std::getenv("PATH");
    for (std::size_t at = 0; at <= path.size();) {
      const std::size_t end = std::min(path.find(':', at), path.size());
      const fs::path candidate = fs::path(path.substr(at, end - at)) / command;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      at = end + 1;
    }
    ADD_FAILURE() << command << " is not on PATH";
    return command;
  }

  RunningProgram start() const {
    auto started = RunningProgram::start(copy_.script("run").string(), {}, copy_.environment(), copy_.root());
    EXPECT_TRUE(started.ok());
    return std::move(started).value();
  }

  fs::path build_pids() const { return copy_.root() / "build-pids"; }
  fs::path setsid_waits() const { return copy_.root() / "setsid-waits"; }

  static bool appears(const fs::path& file, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!fs::exists(file)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  // The build's processes once the stand-in runs: cmake and its worker.
  std::vector<pid_t> build_processes() const {
    if (!appears(build_pids(), 60s)) return {0, 0};
    std::ifstream in(build_pids());
    pid_t cmake = 0, worker = 0;
    in >> cmake >> worker;
    return {cmake, worker};
  }

  CopiedScripts copy_;
};

struct Ending {
  int signal;
  const char* name;
  Leader leader;
};

void PrintTo(const Ending& ending, std::ostream* out) {
  *out << ending.name;
}

class ScriptsRunBuildEnding : public ScriptsRunBuild, public ::testing::WithParamInterface<Ending> {};

TEST_P(ScriptsRunBuildEnding, PromptlyWithAllItsProcessesAndFreesTheLock) {
  const Leader leader = GetParam().leader;
  stand_in_build(leader);
  RunningProgram run = start();
  ASSERT_TRUE(appears(leader == Leader::not_yet_in_its_group ? setsid_waits() : build_pids(), 60s)) << dump(run);
  // The build's leader and the script's watcher, and the build's worker once it runs.
  ASSERT_EQ(children_once(run.pid(), 2, 30s).size(), 2u) << dump(run);
  const std::vector<pid_t> started = descendants(run.pid());

  ASSERT_TRUE(run.kill(GetParam().signal));
  // A TERM is handled at once, a KILL within a moment; what does not end on a TERM gets a KILL after a
  // grace of a few seconds.
  EXPECT_EQ(joined(alive_after(started, 30s)), "");
  EXPECT_EQ(joined(run_processes_after(copy_.run_dir(), 30s)), "");
  EXPECT_TRUE(run.wait(30s)) << dump(run);
  EXPECT_TRUE(lock_free(copy_.run_dir() / "run.lock"));
}

INSTANTIATE_TEST_SUITE_P(Signals, ScriptsRunBuildEnding,
                         ::testing::Values(Ending{SIGTERM, "Term", Leader::ends_on_term},
                                           Ending{SIGKILL, "Kill", Leader::ends_on_term},
                                           Ending{SIGTERM, "TermIgnored", Leader::ignores_term},
                                           Ending{SIGKILL, "KillIgnored", Leader::ignores_term},
                                           Ending{SIGTERM, "TermBeforeSetsid", Leader::not_yet_in_its_group},
                                           Ending{SIGKILL, "KillBeforeSetsid", Leader::not_yet_in_its_group}),
                         [](const ::testing::TestParamInfo<Ending>& ending) { return std::string(ending.param.name); });

// How often the process left the processor, by waiting or by being preempted.
long context_switches(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  long total = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.find("ctxt_switches:") != std::string::npos) total += std::stol(line.substr(line.find(':') + 1));
  }
  return total;
}

TEST_F(ScriptsRunBuild, ItsWatcherWaitsWithoutWakingUpAndStillEndsTheBuild) {
  stand_in_build(Leader::ends_on_term);
  RunningProgram run = start();
  const std::vector<pid_t> build = build_processes();
  ASSERT_GT(build[0], 0) << dump(run);
  // The script's children while its build runs: the build's leader and the watcher.
  const std::vector<pid_t> children = children_once(run.pid(), 2, 30s);
  ASSERT_EQ(children.size(), 2u) << dump(run);
  ASSERT_TRUE(children[0] == build[0] || children[1] == build[0]) << dump(run);
  const pid_t watcher = children[0] == build[0] ? children[1] : children[0];
  for (int i = 0; i < 600 && state_and_parent(watcher).state != "S"; ++i) std::this_thread::sleep_for(50ms);
  ASSERT_EQ(state_and_parent(watcher).state, "S");

  // Blocked, it is never switched to, however busy the machine; one that looked five times a second
  // would have woken ten times.
  const long before = context_switches(watcher);
  std::this_thread::sleep_for(2s);
  ASSERT_TRUE(process_alive(watcher));
  EXPECT_EQ(context_switches(watcher) - before, 0);

  ASSERT_TRUE(run.kill(SIGKILL));
  EXPECT_EQ(joined(alive_after({build[0], build[1], watcher}, 30s)), "");
}

}  // namespace
}  // namespace e2e
