// The built program, started as a separate process with a controlled environment.
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/subprocess.h"
#include "support/temp_dir/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Starts at the level word, without the blank that pads it in the log; the tests therefore compare
// with " " + kBanner.
const std::string kBanner = "INFO velko_time_terminal_client: \U0001F550 Time Terminal v0.1.1 starting...\n";

// GoogleTest makes a new fixture object for each test, so each works in its own temporary
// directory. That directory is the program's working directory and holds its HOME, which is why a
// config.toml written there is found by its relative name.
class Cli : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir_ / "home"); }

  // The program with a clean environment: only HOME, PATH and `env` (offscreen display by default).
  std::vector<std::string> command(const std::vector<std::string>& args, const std::vector<std::string>& env) const {
    // `env -i` drops the inherited environment, so a DISPLAY or SPDLOG_LEVEL of the calling shell
    // cannot change a result. The assignments have to come before the program: env takes the first
    // argument without an equals sign as the command.
    std::vector<std::string> argv{"env", "-i", "HOME=" + (dir_ / "home").string(), "PATH=/usr/bin:/bin"};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.push_back(std::string(TERMINAL_BINARY_DIR) + "/velko-time-terminal");
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  core::Subprocess::Output run(std::vector<std::string> args,
                               std::vector<std::string> env = {"NO_COLOR=1", "QT_QPA_PLATFORM=offscreen"}) {
    core::Subprocess::Options opts;
    opts.working_directory = dir_.string();
    auto out = core::Subprocess::run(command(args, env), std::nullopt, opts);
    // A program that could not be started is recorded as a failure here, and the caller goes on
    // with an empty Output instead of reading a missing value.
    EXPECT_TRUE(out.ok());
    return out.ok() ? std::move(out).value() : core::Subprocess::Output{};
  }

  // Starts the program and leaves it running; stderr is inherited.
  core::Subprocess start(std::vector<std::string> args,
                         std::vector<std::string> env = {"NO_COLOR=1", "QT_QPA_PLATFORM=offscreen"}) {
    core::Subprocess::Options opts;
    opts.working_directory = dir_.string();
    opts.capture_stderr = false;
    auto child = core::Subprocess::spawn(command(args, env), opts);
    EXPECT_TRUE(child.ok());
    return child.ok() ? std::move(child).value() : core::Subprocess{};
  }

  // Replaces any earlier text. The temporary stream closes at the end of the statement, so the
  // file is complete before a program is started.
  void write_config(const std::string& text) { std::ofstream(dir_ / "config.toml") << text; }

  test_support::TempDir temp_{"cli-test"};
  // Initialised from temp_, so it has to stay declared after it.
  const fs::path dir_ = temp_.path();
};

// Log lines without their time stamps.
std::string strip_times(const std::string& out) {
  std::string result;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    // A last line without a line feed ends at the last character: for "ab" end is 1, the whole
    // "ab" is taken, and start becomes 2, which ends the loop.
    if (end == std::string::npos) end = out.size() - 1;
    std::string line = out.substr(start, end - start + 1);
    // A stamp such as 2024-01-01T00:00:00.000000Z has 27 characters, with the first '-' at index 4
    // and the 'Z' at 26. Cutting 28 also removes the separating blank; the blank that pads INFO
    // stays. Other lines, such as the usage text, pass unchanged.
    if (line.size() > 28 && line[4] == '-' && line[26] == 'Z') line = line.substr(28);
    result += line;
    start = end + 1;
  }
  return result;
}

// The help text names the program by the path it was started with, which depends on the build
// directory; the help test puts that path in place of {bin}.
const std::string kUsage =
    "Velko Time Terminal Client v0.1.1\n\nUsage: {bin} [OPTIONS]\n\nOptions:\n"
    "  --test-fingerprint    Test fingerprint sensor hardware\n"
    "  --clear-fingerprints  Clear all fingerprints from sensor\n"
    "  --help, -h            Show this help message\n";

TEST_F(Cli, HelpPrintsBannerThenUsage) {
  // The last row shows that --help wins over a mode given with it: the usage appears and no sensor
  // test starts.
  for (const auto& args : {std::vector<std::string>{"--help"}, {"-h"}, {"--help", "--test-fingerprint"}}) {
    const auto out = run(args);
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.err, "");
    std::string usage = kUsage;
    usage.replace(usage.find("{bin}"), 5, std::string(TERMINAL_BINARY_DIR) + "/velko-time-terminal");
    EXPECT_EQ(strip_times(out.out), " " + kBanner + usage) << args[0];
  }
}

TEST_F(Cli, UnknownOptionsGoToStandardErrorWithStatusOne) {
  // Options must match whole and in case: wrong capitals, a missing dash, a mere prefix and even
  // an empty argument are refused, each after the banner has gone to standard output.
  for (const std::string arg : {"--HELP", "-help", "help", "", "-H", "--test"}) {
    const auto out = run({arg});
    EXPECT_EQ(out.exit_code, 1) << arg;
    EXPECT_EQ(out.err, "Unknown option: " + arg + "\nUse --help for usage information\n");
    EXPECT_EQ(strip_times(out.out), " " + kBanner);
  }
}

TEST_F(Cli, NoConfigurationShowsTheSetupScreenUntilStopped) {
  auto child = start({});
  // Lines arrive without their line feed, so it is added again for the comparison. If the output
  // ends early, value_or("") turns that into a mismatch.
  ASSERT_EQ(strip_times(child.read_stdout_line().value_or("") + "\n"), " " + kBanner);
  EXPECT_EQ(strip_times(child.read_stdout_line().value_or("") + "\n"),
            " INFO velko_time_terminal_client: No configuration file found, showing setup screen\n");
  // The window runs until it is closed; here the process is stopped instead.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(child.running());
  EXPECT_FALSE(child.try_wait().has_value());
  child.terminate();
  // Showing the setup screen must leave nothing behind, neither a database in the working
  // directory nor a data directory under HOME.
  EXPECT_FALSE(fs::exists(dir_ / "time-terminal.db"));
  EXPECT_FALSE(fs::exists(dir_ / "home" / ".local"));
}

// With the error_code overload a directory that cannot be opened gives an empty range, hence
// false, instead of an exception. rfind(prefix, 0) looks only at position 0: "card0" matches
// "card", "renderD128" does not.
bool exists_matching(const fs::path& directory, const std::string& prefix) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(directory, error)) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0) return true;
  }
  return false;
}

TEST_F(Cli, WithoutAUsableDisplayTheProgramEndsWithAnError) {
  const std::string message = "Error: No display is available for the user interface\n\nCaused by:";
  struct Case {
    const char* label;
    std::vector<std::string> env;
    std::string causes;
    bool present_here = false;  // the machine has what the row takes away
  };
  // A single cause is printed without a number; several are numbered from 0 in the order they were
  // tried, as in the last row, where Wayland fails before X11.
  const Case cases[] = {
      {"no display at all", {}, "\n    xcb: DISPLAY is not set\n"},
      {"eglfs without a DRM device",
       {"QT_QPA_PLATFORM=eglfs"},
       "\n    eglfs: no DRM device found in /dev/dri\n",
       exists_matching("/dev/dri", "card")},
      {"linuxfb without a frame buffer",
       {"QT_QPA_PLATFORM=linuxfb"},
       "\n    linuxfb: cannot open /dev/fb0\n",
       fs::exists("/dev/fb0")},
      {"plugin that is not installed",
       {"QT_QPA_PLATFORM=no-such-platform"},
       "\n    the platform plugin \"no-such-platform\" is not installed\n"},
      {"X server that does not answer",
       {"QT_QPA_PLATFORM=xcb", "DISPLAY=:93"},
       "\n    xcb: could not connect to display :93\n"},
      {"Wayland socket that does not exist, no X11",
       {"WAYLAND_DISPLAY=wayland-9", "XDG_RUNTIME_DIR=" + dir_.string()},
       "\n    0: wayland: could not connect to the compositor at " + dir_.string() +
           "/wayland-9\n    1: xcb: DISPLAY is not set\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.present_here) continue;  // only this row depends on the machine's devices
    // Giving an environment replaces run()'s default one entirely, so the offscreen platform is
    // gone and the program has to look for a real display.
    std::vector<std::string> env{"NO_COLOR=1"};
    env.insert(env.end(), c.env.begin(), c.env.end());
    const auto out = run({}, env);
    // Qt aborts the process by itself when no platform plugin can be started. Signal 0 together
    // with status 1 shows that the program reported the problem and ended in an orderly way.
    EXPECT_EQ(out.signal, 0);
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_EQ(out.err, message + c.causes);
  }
}

TEST_F(Cli, InstallerModesNeedAConfiguration) {
  struct Case {
    std::string arg;
    std::string first_lines;
  } cases[] = {
      {"--test-fingerprint", "Testing fingerprint sensor hardware...\n\n"},
      {"--clear-fingerprints", "Clearing all fingerprints from sensor...\n"},
  };
  // No configuration is written in this test. The mode's first lines still appear, because they
  // are printed before the configuration is looked for.
  for (const auto& c : cases) {
    const auto out = run({c.arg});
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_EQ(out.err, "Error: No configuration file found\n");
    EXPECT_EQ(strip_times(out.out), " " + kBanner + c.first_lines);
  }
}

TEST_F(Cli, BrokenConfigurationEndsWithTheReport) {
  // Only the start of the report is compared, which leaves the parser's further wording open.
  // Positions count from 1: in `id = 42` the value begins at column 6. Of the two bus numbers, the
  // first exceeds 64 bits and 256 is the first value that eight bits cannot hold.
  struct Case {
    std::string config;
    std::string error_start;
  } cases[] = {
      {"[terminal]\nid = 42\n",
       "Error: Failed to parse config from config.toml\n\nCaused by:\n    TOML parse error at line 2, column 6\n"},
      {"[terminal\n", "Error: Failed to parse config from config.toml\n\nCaused by:\n    TOML parse error at line 1"},
      {"\xFF\xFE",
       "Error: Failed to read config from config.toml\n\nCaused by:\n    stream did not contain valid UTF-8\n"},
      {"[hardware]\nnfc_spi_bus = 99999999999999999999\n", "Error: Failed to parse config from config.toml\n"},
      {"[hardware]\nnfc_spi_bus = 256\n", "Error: Failed to parse config from config.toml\n"},
      // Deep enough to overflow the stack of a reader that recurses per key part.
      {[] {
         // In "a.a.a." part n stands at column 2n - 1, so part 1001 is at 2001 and the expected
         // column 2002 is the dot after it. The reader has to give up there, long before the
         // 100000 parts are through.
         std::string doc;
         for (int i = 0; i < 100000; ++i) doc += "a.";
         return doc + "a = 1\n";
       }(),
       "Error: Failed to parse config from config.toml\n\nCaused by:\n    TOML parse error at line 1, column 2002\n"},
      // One bracket more than the 1000 levels a document may nest: refused at that bracket.
      {std::string(1001, '['),
       "Error: Failed to parse config from config.toml\n\nCaused by:\n    TOML parse error at line 1, column 1001\n"},
  };
  for (const auto& c : cases) {
    write_config(c.config);
    const auto out = run({});
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_EQ(out.err.rfind(c.error_start, 0), 0u) << out.err;
  }
  // The file left by the loop has to go first, since no directory can be created over it. The name
  // then exists but reading it fails with EISDIR, 21 on Linux: a configuration that is present but
  // unreadable is an error, not a reason to show the setup screen.
  fs::remove(dir_ / "config.toml");
  fs::create_directories(dir_ / "config.toml");
  const auto out = run({});
  EXPECT_EQ(out.exit_code, 1);
  EXPECT_EQ(out.err, "Error: Failed to read config from config.toml\n\nCaused by:\n    Is a directory (os error 21)\n");
}

TEST_F(Cli, LogFilterAndColour) {
  // The root target switched off hides the program's own lines; a broken directive is reported.
  auto out = run({"--help"}, {"NO_COLOR=1", "SPDLOG_LEVEL=velko_time_terminal_client=off,foo=loud"});
  EXPECT_EQ(out.out.find("starting"), std::string::npos);
  // Directives are judged one by one: the refused `foo=loud` does not undo the `off` before it, as
  // the missing banner has just shown.
  EXPECT_EQ(out.err.rfind("ignoring `foo=loud`: ", 0), 0u) << out.err;
  // debug stays at INFO; colour is on unless NO_COLOR is non-empty.
  out = run({"--help"}, {"SPDLOG_LEVEL=debug", "NO_COLOR="});
  EXPECT_EQ(out.err, "");
  // The output is captured here and not shown on a terminal, so colour does not depend on having
  // one.
  EXPECT_NE(out.out.find("\x1b["), std::string::npos);
  out = run({"--help"}, {"NO_COLOR=yes"});
  EXPECT_EQ(out.out.find("\x1b["), std::string::npos);
  // A variable that is not valid text counts as unset: nothing to ignore, INFO as usual.
  out = run({"--help"}, {"NO_COLOR=1", "SPDLOG_LEVEL=\xFF=debug"});
  EXPECT_EQ(out.err, "");
  EXPECT_NE(out.out.find("starting"), std::string::npos);
}

TEST_F(Cli, ConfigurationIsLoadedAndNamed) {
  write_config(
      "[terminal]\nid = \"T1\"\nname = \"Eingang\"\ncompany = \"Firma\"\n"
      "[api]\nbase_url = \"http://127.0.0.1:9\"\napi_key = \"secret-key\"\n[hardware]\n[auth]\n[ui]\n");
  // With a configuration the terminal goes on to start; here it is stopped once it has named it.
  auto child = start({});
  std::string text;
  // Reads just the three lines compared below; whatever the start logs after them is left alone. A
  // line that never comes leaves an empty one and so a mismatch.
  for (int i = 0; i < 3; ++i) text += child.read_stdout_line().value_or("") + "\n";
  child.terminate();
  EXPECT_EQ(strip_times(text),
            " " + kBanner +
                " INFO velko_time_terminal_client::config::settings: Loaded config from config.toml\n"
                " INFO velko_time_terminal_client: Configuration loaded from: config.toml\n");
}

// Standard output is a pipe nobody reads: the program neither dies of SIGPIPE nor stops early.
TEST_F(Cli, ClosedStandardOutputIsNotFatal) {
  // run() reads the child's output, while this case needs a pipe without a reader, so the test
  // forks by itself and captures only standard error.
  int out_pipe[2], err_pipe[2];
  ASSERT_EQ(::pipe(out_pipe), 0);
  ASSERT_EQ(::pipe(err_pipe), 0);
  ::close(out_pipe[0]);  // before the child exists, so its first write already finds no reader
  const auto argv = command({"--help"}, {"NO_COLOR=1"});
  std::vector<char*> args;
  // The pointers refer to the strings in argv, which must stay unchanged until execvp(). The array
  // is built before fork(), so the child need not allocate memory.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // execvp() finds the end of the arguments by this null pointer.
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // An ignored signal stays ignored across exec, so SIGPIPE is set back to its default: a program
  // that does nothing about it would die at its first write. If exec fails, _exit() leaves without
  // running the test process's exit handlers, and status 127 fails the check below.
  if (pid == 0) {
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    ::close(err_pipe[0]);
    ::signal(SIGPIPE, SIG_DFL);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // End of file comes only when every write end is closed, so the parent had to close its own copy
  // first. Reading before waitpid() keeps the child from blocking on a full pipe.
  std::string err;
  char buf[4096];
  for (ssize_t n; (n = ::read(err_pipe[0], buf, sizeof buf)) > 0;) err.append(buf, static_cast<std::size_t>(n));
  ::close(err_pipe[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // The exit status has a meaning only after a normal end, so death by a signal is ruled out
  // first.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(err.find("log output failed"), std::string::npos) << err;
}

// The installer modes against the simulated sensor, started as its own process; the program finds
// the simulator's serial device through its configuration.
TEST_F(Cli, ClearFingerprintsOnASimulatedSensor) {
  auto sensor_config = [](const std::string& uart) {
    return "[terminal]\nid = \"T1\"\nname = \"Eingang\"\ncompany = \"Firma\"\n"
           "[api]\nbase_url = \"https://server\"\napi_key = \"k\"\n"
           "[hardware]\nfingerprint_uart = \"" +
           uart + "\"\n[auth]\n[ui]\n";
  };
  const std::string sim_program = std::string(TERMINAL_BINARY_DIR) + "/tools/r503/r503-sim";
  core::Subprocess::Options sim_opts;
  sim_opts.stdin_pipe = true;  // closing it ends the simulator
  sim_opts.capture_stderr = false;
  struct Case {
    std::vector<std::string> sim_args;
    int status;
    std::string err;
  } cases[] = {
      {{"--template", "3=30", "--template", "150=31"}, 0, ""},
      {{"--silent"}, 1, "Error clearing fingerprints: No response (timeout)\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{sim_program};
    argv.insert(argv.end(), c.sim_args.begin(), c.sim_args.end());
    auto sim = core::Subprocess::spawn(argv, sim_opts);
    ASSERT_TRUE(sim.ok()) << sim.error().plain();
    // The simulator's first line is the path of its serial device. Reading it waits for the
    // simulator to come up, and the configuration cannot be written before the path is known.
    const auto path = sim->read_stdout_line();
    ASSERT_TRUE(path.has_value());
    write_config(sensor_config(*path));

    const auto out = run({"--clear-fingerprints"});
    EXPECT_EQ(out.exit_code, c.status) << c.sim_args[0];
    EXPECT_EQ(out.err, c.err);
    const std::string text = strip_times(out.out);
    EXPECT_EQ(text.rfind(" " + kBanner + "Clearing all fingerprints from sensor...\n", 0), 0u) << text;
    // Expected for the silent sensor too: opening concerns only the serial device, and the missing
    // answer shows later, when the clearing is attempted.
    EXPECT_NE(text.find(" INFO velko_time_terminal_client::auth::fingerprint: R503 sensor opened on " + *path),
              std::string::npos)
        << text;
    const std::string done = "All fingerprints cleared successfully!\n";
    // Both sides are truth values: the success line must end the output exactly when the status is
    // 0. The size check comes first because a shorter text would make the unsigned subtraction
    // wrap and compare() throw.
    EXPECT_EQ(text.size() >= done.size() && text.compare(text.size() - done.size(), done.size(), done) == 0,
              c.status == 0)
        << text;
    // Has to precede wait(), since the simulator runs until its input is closed.
    sim->close_stdin();
    EXPECT_EQ(sim->wait().exit_code, 0);
  }
}

TEST_F(Cli, FingerprintTestWithAWrongDevicePathEndsWithStatusZero) {
  write_config(
      "[terminal]\nid = \"T1\"\nname = \"Eingang\"\ncompany = \"Firma\"\n"
      "[api]\nbase_url = \"https://server\"\napi_key = \"k\"\n"
      "[hardware]\nfingerprint_uart = \"/nonexistent/ttyX\"\n[auth]\n[ui]\n");
  const auto out = run({"--test-fingerprint"});
  // A sensor that cannot be opened is a finding of this mode, not a failure of the program: the
  // report goes to standard output and the status stays 0, whereas --clear-fingerprints ends with
  // 1 when the sensor fails.
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.err, "");
  // The banner and the mode's first line, the configuration's log line, then the test's own text.
  const std::string text = strip_times(out.out);
  EXPECT_EQ(text.rfind(" " + kBanner + "Testing fingerprint sensor hardware...\n\n", 0), 0u) << text;
  // Begins in the middle of a log line, after its level and target, so it is compared with the end
  // of the output. The baud rate and the WAKEUP pin are not in the configuration above; the values
  // shown are the defaults.
  const std::string test_text =
      "Loaded config from config.toml\n"
      "Configuration:\n"
      "  UART path: /nonexistent/ttyX\n"
      "  Baud rate: 57600\n"
      "  WAKEUP pin: None\n"
      "\n"
      "1. WAKEUP pin: Not configured (using polling mode)\n"
      "\n"
      "2. Opening R503 sensor... FAILED: Failed to open /nonexistent/ttyX: No such file or directory (os error 2)\n"
      "\n"
      "   Check:\n"
      "   - Is the sensor connected?\n"
      "   - Are TX/RX wires correct? (Sensor TX \u2192 Pi RX, Sensor RX \u2192 Pi TX)\n"
      "   - Is serial enabled? (raspi-config)\n";
  EXPECT_TRUE(text.size() > test_text.size() &&
              text.compare(text.size() - test_text.size(), test_text.size(), test_text) == 0)
      << text;
}

}  // namespace
