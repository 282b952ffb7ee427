// However scripts/run ends, what it started ends with it: killed outright once the terminal runs,
// none of its processes stays and the next scripts/run starts; ended during its build, the build
// ends too and the run lock is free; a dev server whose program was relinked while it ran is still
// ended with the run; the files that name sample cards are the owner's alone.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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

// scripts/run and scripts/setup copied into a project of their own whose build folder is
// configured, with a stand-in for cmake first on PATH: its build starts a worker of its own, as
// cmake starts ninja and ninja the compilers, and works until it is ended.
class ScriptsRunBuild : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "scripts");
    fs::copy_file(kSource / "scripts/run", dir_ / "scripts/run");
    write_program(dir_ / "scripts/setup", "#!/bin/sh\n# Every package is in place.\nexit 0\n");
    fs::create_directories(dir_ / "build/release");
    std::ofstream(dir_ / "build/release/CMakeCache.txt").close();
    std::ofstream(dir_ / "build/release/build.ninja").close();
    write_program(dir_ / "bin/cmake",
                  "#!/bin/sh\n"
                  "[ \"$1\" = --build ] || exit 0\n"
                  "sleep 600 &\n"
                  "echo \"$$ $!\" >\"" +
                      (dir_ / "build-pids.new").string() +
                      "\"\n"
                      "mv \"" +
                      (dir_ / "build-pids.new").string() + "\" \"" + (dir_ / "build-pids").string() +
                      "\"\n"
                      "wait\n");
  }

  static void write_program(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
    fs::permissions(file, fs::perms::owner_all);
  }

  // The build's processes once the stand-in runs: cmake and its worker.
  std::vector<pid_t> build_processes() const {
    for (int i = 0; i < 600 && !fs::exists(dir_ / "build-pids"); ++i) std::this_thread::sleep_for(50ms);
    std::ifstream in(dir_ / "build-pids");
    pid_t cmake = 0, worker = 0;
    in >> cmake >> worker;
    return {cmake, worker};
  }

  test_support::TempDir dir_{"scripts-run-build"};
};

TEST_P(ScriptsRunBuild, EndingTheScriptEndsItsBuildAndFreesTheLock) {
  std::vector<std::string> env = shell_environment(dir_ / "home", {});
  for (auto& entry : env) {
    if (entry.rfind("PATH=", 0) == 0) entry = "PATH=" + (dir_ / "bin").string() + ":" + entry.substr(5);
  }
  auto started = RunningProgram::start((dir_ / "scripts/run").string(), {}, env, dir_.path());
  ASSERT_TRUE(started.ok());
  RunningProgram run = std::move(started).value();
  const std::vector<pid_t> build = build_processes();
  ASSERT_GT(build[0], 0) << dump(run);
  ASSERT_GT(build[1], 0) << dump(run);

  ASSERT_TRUE(run.kill(GetParam()));
  // A TERM is handled at once, not once the build is done; a KILL is noticed within a moment.
  EXPECT_EQ(joined(alive_after(build, 5s)), "");
  EXPECT_TRUE(run.wait(5s)) << dump(run);
  EXPECT_TRUE(lock_free(dir_ / "build/release/run/run.lock"));
}

INSTANTIATE_TEST_SUITE_P(Signals, ScriptsRunBuild, ::testing::Values(SIGTERM, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& signal) {
                           return std::string(signal.param == SIGTERM ? "Term" : "Kill");
                         });

}  // namespace
}  // namespace e2e
