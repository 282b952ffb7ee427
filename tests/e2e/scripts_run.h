#pragma once

// What the tests of scripts/run and scripts/sim share: the environment of a newcomer's shell, a
// script run to its end, and scripts/run itself started on the programs of this build tree.

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/subprocess.h"
#include "e2e/running_program.h"
#include "support/temp_dir/temp_dir.h"

namespace e2e {

inline const std::filesystem::path kSource = TERMINAL_SOURCE_DIR;
// The programs the scripts start are this tree's: a test after an edit tests what was just built.
inline const std::filesystem::path kBuild = TERMINAL_BINARY_DIR;

std::string read_file(const std::filesystem::path& file);

// The environment of a newcomer's shell without a display or a configuration of their own; the
// scripts use the build folder `build` (empty: their default, build/release).
std::vector<std::string> shell_environment(const std::filesystem::path& home, const std::filesystem::path& build);

// Runs a script to its end (killed, with its group, after `timeout`).
std::optional<core::Subprocess::Output> run_script(const std::filesystem::path& script,
                                                   const std::vector<std::string>& args,
                                                   const std::vector<std::string>& environment,
                                                   const std::filesystem::path& cwd,
                                                   std::chrono::milliseconds timeout = std::chrono::seconds(30));

std::string describe(const std::optional<core::Subprocess::Output>& out);

// Whether process `pid` exists and has not ended (a zombie waiting to be reaped has ended).
bool process_alive(pid_t pid);
// The processes below `pid`, children first.
std::vector<pid_t> descendants(pid_t pid);
// Each of `pids` that is still alive after up to `bound`, as "name (process N)".
std::vector<std::string> alive_after(const std::vector<pid_t>& pids, std::chrono::milliseconds bound);

// Whether a lock on `file` can be taken now (nobody holds it).
bool lock_free(const std::filesystem::path& file);

// The processes that a scripts/run of the run folder `run_dir` started (their environment says so)
// and that are still alive after up to `bound`, as "name (process N)".
std::vector<std::string> run_processes_after(const std::filesystem::path& run_dir, std::chrono::milliseconds bound);

// scripts/run, scripts/sim and a scripts/setup that finds every package in place, copied into a
// project of their own, with a folder of stand-in commands first on PATH: what the scripts do around
// a build, with nothing of this project built. Whatever its runs left is killed at the end.
class CopiedScripts {
 public:
  CopiedScripts();
  ~CopiedScripts();
  CopiedScripts(const CopiedScripts&) = delete;
  CopiedScripts& operator=(const CopiedScripts&) = delete;

  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path build() const { return root() / "build/release"; }
  std::filesystem::path run_dir() const { return build() / "run"; }
  std::filesystem::path script(const std::string& name) const { return root() / "scripts" / name; }

  // Writes an executable file.
  static void write_program(const std::filesystem::path& file, const std::string& text);
  // Puts a stand-in for `command` first on PATH.
  void stand_in(const std::string& command, const std::string& text) const {
    write_program(root() / "bin" / command, text);
  }
  // A newcomer's shell, with the stand-ins first on PATH.
  std::vector<std::string> environment() const;

 private:
  test_support::TempDir dir_{"scripts-copy"};
};

// The project's own scripts/run, headless (under Xvfb), on this tree's programs.
class ScriptsRun : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::vector<std::string> environment() const { return shell_environment(dir_ / "home", kBuild); }
  static std::filesystem::path run_dir() { return kBuild / "run"; }

  // Starts scripts/run from an empty folder (no config.toml there), through `wrapper` (a command and
  // its arguments, as nohup) when one is given.
  RunningProgram& start(const std::vector<std::string>& wrapper = {});
  // Ctrl-C's cousin for a background run: a SIGTERM, which stops everything it started.
  static void stop(RunningProgram& run);
  std::optional<core::Subprocess::Output> sim(const std::vector<std::string>& args) const;

  test_support::TempDir dir_{"scripts-run"};
  std::deque<RunningProgram> runs_;  // references to a run stay valid as more start
};

}  // namespace e2e
