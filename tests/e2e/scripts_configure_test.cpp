// scripts/run configures its build folder once after the presets or the top CMakeLists.txt changed,
// and not at the starts after that: the real cmake configures a small project of the same shape,
// through a stand-in first on PATH that notes each call.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "e2e/scripts_run.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The file that a change touches.
struct Change {
  const char* file;
  const char* name;
};

void PrintTo(const Change& change, std::ostream* out) {
  *out << change.file;
}

// A project with the presets and the targets that scripts/run builds, none of which builds anything,
// and a terminal that says one line: with a config.toml where it starts, scripts/run runs it as it is.
class ScriptsRunConfigure : public ::testing::TestWithParam<Change> {
 protected:
  void SetUp() override {
    std::ofstream(copy_.root() / "CMakeLists.txt") << "cmake_minimum_required(VERSION 3.25)\n"
                                                      "project(trial NONE)\n"
                                                      "foreach(target velko-time-terminal terminal-simulated-devices "
                                                      "dev-server r503-sim x11-screenshot)\n"
                                                      "  add_custom_target(${target})\n"
                                                      "endforeach()\n";
    std::ofstream(copy_.root() / "CMakePresets.json")
        << R"({"version": 6, "configurePresets": [{"name": "release", "generator": "Ninja",)"
           R"( "binaryDir": "${sourceDir}/build/release"}],)"
           R"( "buildPresets": [{"name": "release", "configurePreset": "release"}]})";
    copy_.stand_in("cmake", "#!/bin/sh\ncase $1 in --preset) echo configure ;; --build) echo build ;; esac >>\"" +
                                calls().string() + "\"\nexec \"" + TERMINAL_CMAKE_COMMAND + "\" \"$@\"\n");
    CopiedScripts::write_program(copy_.build() / "velko-time-terminal", "#!/bin/sh\necho the terminal runs\n");
    fs::create_directories(here());
    std::ofstream(here() / "config.toml").close();
  }

  fs::path calls() const { return copy_.root() / "cmake-calls"; }
  fs::path here() const { return copy_.root() / "here"; }

  // One start to its end; what cmake was asked to do, in order, since the test began.
  std::string start() const {
    const auto out = run_script(copy_.script("run"), {}, copy_.environment(), here(), 120s);
    EXPECT_TRUE(out && out->exit_code == 0) << describe(out);
    EXPECT_TRUE(out && out->out.find("the terminal runs") != std::string::npos) << describe(out);
    return read_file(calls());
  }

  CopiedScripts copy_;
};

TEST_P(ScriptsRunConfigure, AChangeIsConfiguredOnceAndTheStartsAfterItAreNot) {
  EXPECT_EQ(start(), "configure\nbuild\n");
  EXPECT_EQ(start(), "configure\nbuild\nbuild\n");
  // A git pull that brings a change: cmake finds nothing to change in its cache.
  fs::last_write_time(copy_.root() / GetParam().file, fs::file_time_type::clock::now());
  EXPECT_EQ(start(), "configure\nbuild\nbuild\nconfigure\nbuild\n");
  EXPECT_EQ(start(), "configure\nbuild\nbuild\nconfigure\nbuild\nbuild\n");
}

INSTANTIATE_TEST_SUITE_P(Changed, ScriptsRunConfigure,
                         ::testing::Values(Change{"CMakeLists.txt", "TopCMakeLists"},
                                           Change{"CMakePresets.json", "Presets"}),
                         [](const ::testing::TestParamInfo<Change>& change) { return std::string(change.param.name); });

}  // namespace
}  // namespace e2e
