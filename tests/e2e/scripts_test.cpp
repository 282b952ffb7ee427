// scripts/run and scripts/sim as a newcomer uses them on a PC: scripts/sim refuses to act when no
// terminal of scripts/run runs (whatever files an earlier run left behind), and says that the
// terminal has not started yet while scripts/run builds; a second scripts/run is refused while the
// first runs, and leaves the first alone; a run started with nohup outlives the hang-up of its shell;
// a misspelt item is skipped with a line in the log that names it, and the tap after it plays.
//
// The runs use the programs of this build tree (TERMINAL_RUN_BUILD_DIR), so nothing is built; they
// run in its run/ folder and take turns with every other test that runs scripts/run there (resource
// lock "scripts_run"). scripts/test runs them in the optimised tree too, where the times are those a
// newcomer sees.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/running_program.h"
#include "e2e/scripts_run.h"
#include "support/temp_dir/temp_dir.h"
#include "x11/virtual_display.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kNoTerminal = "scripts/sim: no terminal runs here";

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

// While scripts/run still builds, scripts/sim screenshot says that the terminal has not started yet,
// also where a run killed outright left the number of its display behind.
TEST(SimWhileBuilding, AScreenshotSaysThatTheTerminalHasNotStartedYet) {
  CopiedScripts copy;
  fs::create_directories(copy.build());
  std::ofstream(copy.build() / "CMakeCache.txt").close();
  std::ofstream(copy.build() / "build.ninja").close();
  const fs::path building = copy.root() / "building";
  copy.stand_in("cmake",
                "#!/bin/sh\n[ \"$1\" = --build ] || exit 0\n: >\"" + building.string() + "\"\nexec sleep 600\n");
  for (const bool files_left : {false, true}) {
    SCOPED_TRACE(files_left ? "the files of a run killed outright" : "no earlier run");
    if (files_left) {
      fs::create_directories(copy.run_dir() / "pids");
      std::ofstream(copy.run_dir() / "xvfb.display") << "99\n";
      std::ofstream(copy.run_dir() / "pids/terminal") << "999999\n"
                                                      << (kBuild / "velko-time-terminal").string() << "\n";
    }
    fs::remove(building);
    auto started = RunningProgram::start(copy.script("run").string(), {}, copy.environment(), copy.root());
    ASSERT_TRUE(started.ok());
    RunningProgram run = std::move(started).value();
    for (int i = 0; i < 1200 && !fs::exists(building); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(building)) << dump(run);

    const auto out = run_script(copy.script("sim"), {"screenshot", "shot.png"}, copy.environment(), copy.root());
    ASSERT_TRUE(out) << describe(out);
    EXPECT_EQ(out->exit_code, 1) << describe(out);
    EXPECT_NE(out->err.find("scripts/sim: scripts/run has not started the terminal yet"), std::string::npos)
        << describe(out);
    EXPECT_FALSE(fs::exists(copy.root() / "shot.png"));

    ASSERT_TRUE(run.kill(SIGTERM));
    EXPECT_TRUE(run.wait(30s)) << dump(run);
  }
}

TEST_F(ScriptsRun, ASecondRunIsRefusedAndLeavesTheFirstAlone) {
  RunningProgram& first = start();
  ASSERT_TRUE(first.wait_for_line("Time Terminal ready!", 180s)) << dump(first);
  const std::string log_before = read_file(run_dir() / "terminal.log");
  ASSERT_NE(log_before.find("Time Terminal ready!"), std::string::npos);

  RunningProgram& second = start();
  const auto ended = second.wait(20s);
  ASSERT_TRUE(ended) << "the second run went on\n" << dump(second);
  EXPECT_NE(ended->exit_code, 0);
  EXPECT_NE(second.standard_error().find("scripts/run: already running in this folder"), std::string::npos)
      << dump(second);
  EXPECT_FALSE(second.line_with("dev server at")) << dump(second);

  // The first goes on as it was: its log whole, a card still reaches it.
  EXPECT_TRUE(first.running());
  EXPECT_EQ(read_file(run_dir() / "terminal.log").rfind(log_before, 0), 0u) << "the first run's log was cut";
  const auto card = sim({"card", "04A1B2C3"});
  EXPECT_TRUE(card && card->exit_code == 0) << describe(card);
  EXPECT_TRUE(first.wait_for_line("Processing NFC event", 10s)) << dump(first);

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

// The Xvfb display that scripts/run started, as scripts/sim screenshot finds it.
std::string xvfb_display(const fs::path& run_dir) {
  const std::string number = read_file(run_dir / "xvfb.display");
  return ":" + number.substr(0, number.find('\n'));
}

bool pin_pad_shown(const std::string& display) {
  const auto pixels = x11_testing::count_screen_pixels(display, kKeyFace);
  EXPECT_TRUE(pixels) << "the screen of " << display << " cannot be read";
  return pixels.value_or(0) >= kPinPadPixels;
}

// Waits up to `bound` for the PIN screen on `display`; false at once when the screen cannot be read.
bool pin_pad_appears(const std::string& display, std::chrono::milliseconds bound) {
  for (const auto start = Clock::now(); Clock::now() - start < bound;) {
    const auto pixels = x11_testing::count_screen_pixels(display, kKeyFace);
    if (!pixels) {
      ADD_FAILURE() << "the screen of " << display << " cannot be read";
      return false;
    }
    if (*pixels >= kPinPadPixels) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// Started with nohup in the background of a shell that then closes: the shell hands the hang-up on
// to its jobs' process groups (without job control the terminal's group gets it from the kernel).
// The terminal and its display stay, and a tap still plays.
TEST_F(ScriptsRun, StartedWithNohupItOutlivesTheHangUpOfItsShell) {
  RunningProgram& run = start({"nohup"});
  ASSERT_TRUE(run.wait_for_line("Time Terminal ready!", 180s)) << dump(run);
  const std::string display = xvfb_display(run_dir());
  ASSERT_FALSE(pin_pad_shown(display)) << "the start screen looks like the PIN screen";

  ASSERT_EQ(::kill(-run.pid(), SIGHUP), 0);
  const auto tile = sim({"tap", "idle_pin_tile"});
  ASSERT_TRUE(tile && tile->exit_code == 0) << describe(tile);
  EXPECT_TRUE(pin_pad_appears(display, 30s)) << dump(run);
  EXPECT_TRUE(run.running()) << dump(run);
}

TEST_F(ScriptsRun, AMisspeltItemIsSkippedWithALogLineAndTheNextTapPlays) {
  RunningProgram& run = start();
  ASSERT_TRUE(run.wait_for_line("Time Terminal ready!", 180s)) << dump(run);
  const std::string display = xvfb_display(run_dir());
  ASSERT_FALSE(pin_pad_shown(display)) << "the start screen looks like the PIN screen";

  const auto sent = Clock::now();
  const auto missing = sim({"tap", "no_such_item"});
  ASSERT_TRUE(missing && missing->exit_code == 0) << describe(missing);
  const auto tile = sim({"tap", "idle_pin_tile"});
  ASSERT_TRUE(tile && tile->exit_code == 0) << describe(tile);
  const bool shown = pin_pad_appears(display, 10s);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
  RecordProperty("pin_screen_after_ms", static_cast<int>(took.count()));
  ASSERT_TRUE(shown) << dump(run);
  // The misspelt item holds the queue for its wait of 1.5 s; with that, the tap after it plays as
  // quickly as a newcomer's optimised programs show a screen. A debug build draws too slowly for
  // that figure: there the tap only has to play (within the loop's bound above).
#ifdef NDEBUG
  EXPECT_LT(took, 3s) << took.count() << " ms";
#endif
  const auto skipped = run.wait_for_line("Skipped \"tap no_such_item\"", 5s);
  ASSERT_TRUE(skipped) << dump(run);
  EXPECT_NE(skipped->find("WARN"), std::string::npos) << *skipped;
}

}  // namespace
}  // namespace e2e
