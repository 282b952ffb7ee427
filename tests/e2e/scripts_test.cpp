// scripts/run and scripts/sim as a newcomer uses them on a PC: scripts/sim refuses to act when no
// terminal of scripts/run runs (whatever files an earlier run left behind); a second scripts/run is
// refused while the first runs, and leaves the first alone; a misspelt item is skipped with a line
// in the log that names it, and the tap after it plays.
//
// The runs use the optimised programs that scripts/run itself would build (TERMINAL_RUN_BUILD_DIR
// pointing at build/release-strict, which scripts/test builds before the suite), so nothing is built
// and the times are those a newcomer sees; they run in its run/ folder and take turns with every
// other test that runs scripts/run (resource lock "scripts_run").
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/subprocess.h"
#include "e2e/running_program.h"
#include "e2e/sandbox.h"
#include "support/temp_dir/temp_dir.h"
#include "x11/virtual_display.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const fs::path kSource = TERMINAL_SOURCE_DIR;
const fs::path kBuild = kSource / "build/release-strict";
const std::string kNoTerminal = "scripts/sim: no terminal runs here";

std::string read_file(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The environment of a newcomer's shell without a display or a configuration of their own; the
// scripts use the build folder `build` (empty: their default, build/release).
std::vector<std::string> shell_environment(const fs::path& home, const fs::path& build) {
  std::vector<std::string> env{"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(), "NO_COLOR=1"};
  if (!build.empty()) env.push_back("TERMINAL_RUN_BUILD_DIR=" + build.string());
  if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
  return env;
}

// Runs a script to its end (killed, with its group, after `timeout`).
std::optional<core::Subprocess::Output> run_script(const fs::path& script, const std::vector<std::string>& args,
                                                   const std::vector<std::string>& environment, const fs::path& cwd,
                                                   std::chrono::milliseconds timeout = 30s) {
  std::vector<std::string> argv{"/usr/bin/env", "-i"};
  argv.insert(argv.end(), environment.begin(), environment.end());
  argv.push_back(script.string());
  argv.insert(argv.end(), args.begin(), args.end());
  core::Subprocess::Options options;
  options.working_directory = cwd.string();
  auto process = core::Subprocess::spawn(argv, options);
  if (!process) return std::nullopt;
  return process->communicate_for(timeout);
}

std::string describe(const std::optional<core::Subprocess::Output>& out) {
  if (!out) return "(did not end)";
  return "status " + std::to_string(out->exit_code) + "\nstdout: " + out->out + "\nstderr: " + out->err;
}

// scripts/sim copied into a folder of its own, with a run folder as a test lays it out: it finds
// its run folder from where it lies, so nothing of the project's own runs is touched.
class SimWithoutTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "scripts");
    fs::copy_file(kSource / "scripts/sim", dir_ / "scripts/sim");
  }

  fs::path run_dir() const { return dir_ / "build/release/run"; }
  // What an ended run leaves behind: its control files and its lock file, which nobody holds.
  void leave_files_of_an_ended_run() const {
    fs::create_directories(run_dir());
    for (const char* name : {"card-control", "finger-control", "ui-control"}) std::ofstream(run_dir() / name).close();
    std::ofstream(run_dir() / "xvfb.display") << "99\n";
    std::ofstream(run_dir() / "run.lock") << "999999\n";
  }
  std::optional<core::Subprocess::Output> sim(const std::vector<std::string>& args) const {
    return run_script(dir_ / "scripts/sim", args, shell_environment(dir_ / "home", {}), dir_.path());
  }
  std::uintmax_t control_bytes() const {
    std::uintmax_t total = 0;
    for (const char* name : {"card-control", "finger-control", "ui-control"}) {
      std::error_code missing;
      const auto size = fs::file_size(run_dir() / name, missing);
      if (!missing) total += size;
    }
    return total;
  }

  test_support::TempDir dir_{"scripts-sim"};
};

const std::vector<std::vector<std::string>> kEveryCommand = {
    {"card", "04A1B2C3"},      {"finger", "5"}, {"lift"}, {"tap", "idle_pin_tile"}, {"hold", "admin_hold_area", "6000"},
    {"screenshot", "shot.png"}};

TEST_F(SimWithoutTerminal, EveryCommandRefusesWithNothingWritten) {
  for (const bool files_left : {false, true}) {
    SCOPED_TRACE(files_left ? "the files of an ended run" : "no run folder");
    if (files_left) leave_files_of_an_ended_run();
    for (const auto& args : kEveryCommand) {
      SCOPED_TRACE(args[0]);
      const auto out = sim(args);
      ASSERT_TRUE(out) << describe(out);
      EXPECT_EQ(out->exit_code, 1) << describe(out);
      EXPECT_NE(out->err.find(kNoTerminal), std::string::npos) << describe(out);
      EXPECT_EQ(control_bytes(), 0u);
    }
  }
}

// The same files while a process holds the lock, as scripts/run does: the command goes through.
TEST_F(SimWithoutTerminal, WhileTheLockIsHeldTheCommandIsWritten) {
  leave_files_of_an_ended_run();
  const int fd = ::open((run_dir() / "run.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const auto out = sim({"tap", "idle_pin_tile"});
  ::close(fd);
  ASSERT_TRUE(out) << describe(out);
  EXPECT_EQ(out->exit_code, 0) << describe(out);
  EXPECT_EQ(read_file(run_dir() / "ui-control"), "tap idle_pin_tile\n");
}

// The project's own scripts/run, headless (under Xvfb), on the release-strict build.
class ScriptsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto conflict = e2e::host_conflict()) GTEST_SKIP() << *conflict;
    ASSERT_TRUE(fs::exists(kBuild / "tests/support/simulated_devices/terminal-simulated-devices"))
        << "build the release-strict preset first (scripts/test does)";
    // A run left over in the same folder (of a test that was killed) would refuse ours.
    const int fd = ::open((run_dir() / "run.lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
      ::close(fd);
      ASSERT_TRUE(free) << "a terminal of scripts/run already runs in " << run_dir();
    }
  }

  void TearDown() override {
    for (auto& run : runs_) stop(run);
  }

  std::vector<std::string> environment() const { return shell_environment(dir_ / "home", kBuild); }
  fs::path run_dir() const { return kBuild / "run"; }

  // Starts scripts/run from an empty folder (no config.toml there).
  e2e::RunningProgram& start() {
    auto started = e2e::RunningProgram::start((kSource / "scripts/run").string(), {}, environment(), dir_.path());
    EXPECT_TRUE(started.ok());
    runs_.push_back(std::move(started).value());
    return runs_.back();
  }

  // Ctrl-C's cousin for a background run: a SIGTERM, which stops everything it started.
  static void stop(e2e::RunningProgram& run) {
    if (run.running()) (void)run.kill(SIGTERM);
    EXPECT_TRUE(run.wait(30s).has_value()) << e2e::dump(run);
  }

  std::optional<core::Subprocess::Output> sim(const std::vector<std::string>& args) const {
    return run_script(kSource / "scripts/sim", args, environment(), dir_.path());
  }

  test_support::TempDir dir_{"scripts-run"};
  std::deque<e2e::RunningProgram> runs_;  // references to a run stay valid as more start
};

TEST_F(ScriptsRun, ASecondRunIsRefusedAndLeavesTheFirstAlone) {
  e2e::RunningProgram& first = start();
  ASSERT_TRUE(first.wait_for_line("Time Terminal ready!", 180s)) << e2e::dump(first);
  const std::string log_before = read_file(run_dir() / "terminal.log");
  ASSERT_NE(log_before.find("Time Terminal ready!"), std::string::npos);

  e2e::RunningProgram& second = start();
  const auto ended = second.wait(20s);
  ASSERT_TRUE(ended) << "the second run went on\n" << e2e::dump(second);
  EXPECT_NE(ended->exit_code, 0);
  EXPECT_NE(second.standard_error().find("scripts/run: already running in this folder"), std::string::npos)
      << e2e::dump(second);
  EXPECT_FALSE(second.line_with("dev server at")) << e2e::dump(second);

  // The first goes on as it was: its log whole, a card still reaches it.
  EXPECT_TRUE(first.running());
  EXPECT_EQ(read_file(run_dir() / "terminal.log").rfind(log_before, 0), 0u) << "the first run's log was cut";
  const auto card = sim({"card", "04A1B2C3"});
  EXPECT_TRUE(card && card->exit_code == 0) << describe(card);
  EXPECT_TRUE(first.wait_for_line("Processing NFC event", 10s)) << e2e::dump(first);

  stop(first);
  // Once it has ended, scripts/sim refuses again.
  const auto after = sim({"card", "04A1B2C3"});
  ASSERT_TRUE(after) << describe(after);
  EXPECT_EQ(after->exit_code, 1) << describe(after);
  EXPECT_NE(after->err.find(kNoTerminal), std::string::npos) << describe(after);
}

// The PIN pad's twelve round key faces of 80 px (#334155) cover tens of thousands of pixels of the
// PIN screen; the start screen has hardly any of that colour.
constexpr std::uint32_t kKeyFace = 0x334155;
constexpr int kPinPadPixels = 30000;

TEST_F(ScriptsRun, AMisspeltItemIsSkippedWithALogLineAndTheNextTapPlays) {
  e2e::RunningProgram& run = start();
  ASSERT_TRUE(run.wait_for_line("Time Terminal ready!", 180s)) << e2e::dump(run);
  // The Xvfb display scripts/run started, as scripts/sim screenshot finds it.
  const std::string number = read_file(run_dir() / "xvfb.display");
  const std::string display = ":" + number.substr(0, number.find('\n'));
  auto pin_pad_shown = [&] {
    const auto pixels = x11_testing::count_screen_pixels(display, kKeyFace);
    EXPECT_TRUE(pixels) << "the screen of " << display << " cannot be read";
    return pixels.value_or(0) >= kPinPadPixels;
  };
  ASSERT_FALSE(pin_pad_shown()) << "the start screen looks like the PIN screen";

  const auto sent = Clock::now();
  const auto missing = sim({"tap", "no_such_item"});
  ASSERT_TRUE(missing && missing->exit_code == 0) << describe(missing);
  const auto tile = sim({"tap", "idle_pin_tile"});
  ASSERT_TRUE(tile && tile->exit_code == 0) << describe(tile);
  bool shown = false;
  while (!shown && Clock::now() - sent < 10s) {
    std::this_thread::sleep_for(20ms);
    shown = pin_pad_shown();
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
  RecordProperty("pin_screen_after_ms", static_cast<int>(took.count()));
  ASSERT_TRUE(shown) << e2e::dump(run);
  EXPECT_LT(took, 3s) << took.count() << " ms";
  const auto skipped = run.wait_for_line("Skipped \"tap no_such_item\"", 5s);
  ASSERT_TRUE(skipped) << e2e::dump(run);
  EXPECT_NE(skipped->find("WARN"), std::string::npos) << *skipped;
}

}  // namespace
