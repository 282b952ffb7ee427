// However scripts/run ends, what it started ends with it: killed outright once the terminal runs,
// none of its processes stays and the next scripts/run starts; ended during its build, the build
// ends too and the run lock is free; a dev server whose program was relinked while it ran is still
// ended with the run, and so is the stand-in package manager, which runs in a session of its own
// (killed outright, the run leaves it to the next scripts/run); the files that name sample cards are
// the owner's alone. A stop during the build ends it all in the time the script promises however
// the build's leader takes it, and the watcher that stands in for a killed script sleeps until it
// is needed.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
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
using Clock = std::chrono::steady_clock;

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

// How a run is stopped while the stand-in package manager works: from its shell (Ctrl-C reaches the
// whole foreground group, the terminal too), with a kill, or killed outright, when the next
// scripts/run ends what it left.
struct UpdateStop {
  const char* name;
  int signal;
  bool to_the_group;
};

void PrintTo(const UpdateStop& stop, std::ostream* out) {
  *out << stop.name;
}

class ScriptsRunUpdate : public ScriptsRun, public ::testing::WithParamInterface<UpdateStop> {};

// The terminal runs each step of an update in a session of its own, with no tie to its own end, so
// that a real package manager is never cut short: the step is started so here, by the test, with the
// run's environment and the terminal's command. It is drawn out, as a real upgrade is, by a sleep
// that the stand-in finds first on its PATH.
TEST_P(ScriptsRunUpdate, TheStandInPackageManagerEndsWithTheRun) {
  const UpdateStop how = GetParam();
  RunningProgram& run = start();
  ASSERT_TRUE(run.wait_for_line("Time Terminal ready!", 180s)) << dump(run);
  const std::vector<pid_t> started = descendants(run.pid());

  const fs::path under_way = dir_ / "step-under-way";
  const char* path = std::getenv("PATH");
  CopiedScripts::write_program(dir_ / "slow/sleep",
                               "#!/bin/sh\n: >\"" + under_way.string() + "\"\nPATH=${PATH#*:}\nexec sleep 600\n");
  core::Subprocess::Options session;
  session.new_session = true;
  session.capture_stdout = session.capture_stderr = false;
  auto spawned = core::Subprocess::spawn(
      {"/usr/bin/env", "-i", "TERMINAL_RUN_FOLDER=" + run_dir().string(),
       "SIM_SYSTEM_LOG=" + (run_dir() / "system-commands.log").string(),
       "SIM_SYSTEM_STATE=" + (run_dir() / "system-state").string(),
       "PATH=" + (dir_ / "slow").string() + ":" + (kSource / "tools/system-stand-ins/bin").string() + ":" +
           (path ? path : "/usr/bin:/bin"),
       "sh", "-c", "apt-get update >\"" + (dir_ / "update.log").string() + "\" 2>&1"},
      session);
  ASSERT_TRUE(spawned.ok());
  core::Subprocess step = std::move(spawned).value();
  for (int i = 0; i < 200 && !fs::exists(under_way); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(under_way));
  ASSERT_NE(read_file(run_dir() / "system-commands.log").find("apt-get update"), std::string::npos);
  // sh -c, the stand-in, its sleep.
  const std::vector<pid_t> below = descendants(step.pid());
  ASSERT_EQ(below.size(), 2u);
  std::vector<pid_t> update{step.pid()};
  update.insert(update.end(), below.begin(), below.end());

  const auto signalled = Clock::now();
  ASSERT_EQ(::kill(how.to_the_group ? -run.pid() : run.pid(), how.signal), 0);
  if (how.signal != SIGKILL) {
    // The run's own processes end first; the sleep would hold the update for ten minutes.
    EXPECT_EQ(joined(alive_after(update, 10s)), "");
    RecordProperty(
        "update_gone_ms",
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled).count()));
    EXPECT_TRUE(run.wait(10s)) << dump(run);
    return;
  }
  EXPECT_EQ(joined(alive_after(started, 15s)), "");
  // Nothing ties the update to the script or the terminal: it is still at work when the next run
  // starts, which ends it and says so.
  ASSERT_EQ(alive_after(update, 0ms).size(), update.size());
  RunningProgram& next = start();
  ASSERT_TRUE(next.wait_for_line("Time Terminal ready!", 180s)) << dump(next);
  EXPECT_NE(next.standard_error().find("scripts/run: ending what an earlier run in this folder left: apt-get stand-in "
                                       "(process " +
                                       std::to_string(below.front()) + ")\n"),
            std::string::npos)
      << dump(next);
  EXPECT_EQ(joined(alive_after(update, 0ms)), "");
}

INSTANTIATE_TEST_SUITE_P(Stops, ScriptsRunUpdate,
                         ::testing::Values(UpdateStop{"CtrlC", SIGINT, true}, UpdateStop{"Term", SIGTERM, false},
                                           UpdateStop{"Kill", SIGKILL, false}),
                         [](const ::testing::TestParamInfo<UpdateStop>& stop) { return std::string(stop.param.name); });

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
  // What the script promises: a stop at once (a SIGKILL to the script is taken up by its watcher at
  // once), a build that ignores the SIGTERM killed after 5 s.
  std::chrono::milliseconds within;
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

  const auto signalled = Clock::now();
  ASSERT_TRUE(run.kill(GetParam().signal));
  // Each end timed from the signal; waited for well beyond the promise, so that a late one is
  // measured and the processes it leaves are named.
  std::optional<std::chrono::milliseconds> started_gone, run_gone, script_ended;
  const auto since = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled); };
  while ((!started_gone || !run_gone || !script_ended) && Clock::now() - signalled < 30s) {
    if (!started_gone && alive_after(started, 0ms).empty()) started_gone = since();
    if (!run_gone && run_processes_after(copy_.run_dir(), 0ms).empty()) run_gone = since();
    if (!script_ended && !run.running()) script_ended = since();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(joined(alive_after(started, 0ms)), "");
  EXPECT_EQ(joined(run_processes_after(copy_.run_dir(), 0ms)), "");
  EXPECT_TRUE(run.wait(1s)) << dump(run);
  EXPECT_TRUE(lock_free(copy_.run_dir() / "run.lock"));

  const auto within = GetParam().within;
  for (const auto& [what, took] :
       {std::pair{"every process it started gone", started_gone}, std::pair{"every process of the run gone", run_gone},
        std::pair{"the script ended", script_ended}}) {
    EXPECT_TRUE(took && *took <= within) << what << ": " << (took ? std::to_string(took->count()) + " ms" : "not")
                                         << " after the signal, promised within " << within.count() << " ms";
  }
  if (started_gone) RecordProperty("started_gone_ms", static_cast<int>(started_gone->count()));
  if (run_gone) RecordProperty("run_gone_ms", static_cast<int>(run_gone->count()));
  if (script_ended) RecordProperty("script_ended_ms", static_cast<int>(script_ended->count()));
}

// At once is 2 s here, and 5 s are 8, for a loaded machine.
INSTANTIATE_TEST_SUITE_P(Signals, ScriptsRunBuildEnding,
                         ::testing::Values(Ending{SIGTERM, "Term", Leader::ends_on_term, 2s},
                                           Ending{SIGKILL, "Kill", Leader::ends_on_term, 2s},
                                           Ending{SIGTERM, "TermIgnored", Leader::ignores_term, 8s},
                                           Ending{SIGKILL, "KillIgnored", Leader::ignores_term, 8s},
                                           Ending{SIGTERM, "TermBeforeSetsid", Leader::not_yet_in_its_group, 2s},
                                           Ending{SIGKILL, "KillBeforeSetsid", Leader::not_yet_in_its_group, 2s}),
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
