/*
 * Runs shell scripts with an environment built from scratch and finds out through /proc which
 * processes they leave behind. Two ways of finding them are combined: descendants() follows parent
 * links from a known process, while processes_with() looks for the run folder's entry in each
 * environment and so also finds processes whose parent has gone. Both yield process ids that
 * alive_after() checks until they are gone or a bound passes. The two fixtures build on this: one
 * starts the real scripts and stops them in teardown, the other works on a copy and kills whatever
 * still carries its run folder.
 */
#include "e2e/scripts_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e/sandbox.h"

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that can't be opened reads as empty, so a process that ends during a scan looks like one
// without data. Reading to the end matters for /proc, whose files report a size of 0.
std::string read_file(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> shell_environment(const fs::path& home, const fs::path& build) {
  std::vector<std::string> env{"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(), "NO_COLOR=1"};
  if (!build.empty()) env.push_back("TERMINAL_RUN_BUILD_DIR=" + build.string());
  if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
  return env;
}

std::optional<core::Subprocess::Output> run_script(const fs::path& script, const std::vector<std::string>& args,
                                                   const std::vector<std::string>& environment, const fs::path& cwd,
                                                   std::chrono::milliseconds timeout) {
  // `env -i` drops the test's own environment; the NAME=value words after it are set, and the
  // first word without "=" is taken as the command.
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

namespace {

// Field `index` (1: the name in parentheses, 2: the state, 3: the parent) of /proc/PID/stat.
std::optional<std::string> stat_field(pid_t pid, int index) {
  const std::string stat = read_file(fs::path("/proc") / std::to_string(pid) / "stat");
  // The name may itself hold spaces and parentheses, hence the first "(" and the last ")": "42 (a)
  // b) S 7" gives the name "a) b", and then index 2 reads "S" and index 3 reads "7".
  const auto open = stat.find('('), close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  if (index == 1) return stat.substr(open + 1, close - open - 1);
  std::istringstream rest(stat.substr(close + 1));
  std::string field;
  for (int i = 2; i <= index; ++i) rest >> field;
  return field;
}

}  // namespace

bool process_alive(pid_t pid) {
  const auto state = stat_field(pid, 2);
  // A zombie has already ended and only waits to be reaped by its parent, so it counts as gone.
  return state && *state != "Z" && *state != "X";
}

std::vector<pid_t> descendants(pid_t pid) {
  std::vector<pid_t> found{pid};
  // The list grows while it is walked, level by level, so it is indexed rather than iterated: from
  // 10 with child 11 and grandchild 12 it becomes 10, 11, 12, and the 10 is dropped at the end. A
  // process whose parent has died is no longer found, so take the list before ending anything.
  for (std::size_t i = 0; i < found.size(); ++i) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t child = std::stoi(name);
      if (stat_field(child, 3) == std::to_string(found[i])) found.push_back(child);
    }
  }
  found.erase(found.begin());
  return found;
}

std::vector<std::string> alive_after(const std::vector<pid_t>& pids, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  std::vector<std::string> alive;
  // The check comes before the deadline, so a bound of 0ms still looks once.
  do {
    alive.clear();
    for (const pid_t pid : pids) {
      if (process_alive(pid))
        alive.push_back(stat_field(pid, 1).value_or("?") + " (process " + std::to_string(pid) + ")");
    }
    if (alive.empty()) break;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return alive;
}

bool lock_free(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  // A lock file that can't be opened, as before a first run, counts as free. Otherwise the lock is
  // tried without waiting, and closing the descriptor gives it back.
  if (fd < 0) return true;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

namespace {

// The processes whose environment holds `entry`.
std::vector<pid_t> processes_with(const std::string& entry) {
  std::vector<pid_t> found;
  for (const auto& process : fs::directory_iterator("/proc")) {
    const std::string name = process.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string environ = read_file(process.path() / "environ");
    for (std::size_t at = 0; at < environ.size();) {
      // Entries end in a NUL byte, and the last one may lack it. Comparing the whole entry keeps a
      // folder "/t/run" from matching "/t/run2".
      const std::size_t end = std::min(environ.find('\0', at), environ.size());
      if (environ.compare(at, end - at, entry) == 0) {
        found.push_back(std::stoi(name));
        break;
      }
      at = end + 1;
    }
  }
  return found;
}

std::string run_folder_entry(const fs::path& run_dir) {
  return "TERMINAL_RUN_FOLDER=" + run_dir.string();
}

}  // namespace

std::vector<std::string> run_processes_after(const fs::path& run_dir, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  std::vector<std::string> alive;
  do {
    // Searched anew on each pass, so that a process started in the meantime is seen too.
    alive = alive_after(processes_with(run_folder_entry(run_dir)), 0ms);
    if (alive.empty()) break;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return alive;
}

CopiedScripts::CopiedScripts() {
  fs::create_directories(root() / "scripts");
  for (const char* name : {"run", "sim"}) fs::copy_file(kSource / "scripts" / name, script(name));
  write_program(script("setup"), "#!/bin/sh\n# Every package is in place.\nexit 0\n");
}

CopiedScripts::~CopiedScripts() {
  // Only a failing test leaves any: its processes are marked with this copy's own run folder.
  for (const pid_t pid : processes_with(run_folder_entry(run_dir()))) ::kill(pid, SIGKILL);
}

void CopiedScripts::write_program(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  // The temporary stream is closed at the end of this statement; a file still open for writing
  // could not be executed.
  std::ofstream(file) << text;
  fs::permissions(file, fs::perms::owner_all);
}

std::vector<std::string> CopiedScripts::environment() const {
  std::vector<std::string> env = shell_environment(root() / "home", {});
  for (auto& entry : env) {
    if (entry.rfind("PATH=", 0) == 0) entry = "PATH=" + (root() / "bin").string() + ":" + entry.substr(5);
  }
  return env;
}

void ScriptsRun::SetUp() {
  if (auto conflict = host_conflict()) GTEST_SKIP() << *conflict;
  ASSERT_TRUE(fs::exists(kBuild / "tests/support/simulated_devices/terminal-simulated-devices"))
      << "build terminal-simulated-devices in " << kBuild << " first";
  // A run left over in the same folder (of a test that was killed) would refuse ours.
  ASSERT_TRUE(lock_free(run_dir() / "run.lock")) << "a terminal of scripts/run already runs in " << run_dir();
}

void ScriptsRun::TearDown() {
  for (auto& run : runs_) stop(run);
}

RunningProgram& ScriptsRun::start(const std::vector<std::string>& wrapper) {
  std::vector<std::string> command = wrapper;
  command.push_back((kSource / "scripts/run").string());
  // With an empty wrapper the script itself is the program and there are no arguments; otherwise
  // the wrapper's first word is the program and the script comes last.
  const std::vector<std::string> args(command.begin() + 1, command.end());
  auto started = RunningProgram::start(command.front(), args, environment(), dir_.path());
  EXPECT_TRUE(started.ok());
  runs_.push_back(std::move(started).value());
  return runs_.back();
}

void ScriptsRun::stop(RunningProgram& run) {
  // TearDown() also comes here for runs that a test has already ended; these get no signal and are
  // only waited for.
  if (run.running()) (void)run.kill(SIGTERM);
  EXPECT_TRUE(run.wait(30s).has_value()) << dump(run);
}

std::optional<core::Subprocess::Output> ScriptsRun::sim(const std::vector<std::string>& args) const {
  return run_script(kSource / "scripts/sim", args, environment(), dir_.path());
}

}  // namespace e2e
