#include "core/subprocess.h"

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/linked_groups.h"
#include "support/process/process_state.h"
#include "support/temp_dir/temp_dir.h"

namespace {

TEST(Subprocess, RunCollectsOutputAndExitCode) {
  auto out = core::Subprocess::run({"sh", "-c", "echo out; echo err >&2; exit 3"});
  ASSERT_TRUE(out.ok()) << out.error().report();
  EXPECT_EQ(out->exit_code, 3);
  EXPECT_EQ(out->out, "out\n");
  EXPECT_EQ(out->err, "err\n");
}

TEST(Subprocess, ArgumentsAreNeverInterpretedByAShell) {
  auto out = core::Subprocess::run({"printf", "%s|", "a b", "$(id)", ";rm -rf x"});
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->out, "a b|$(id)|;rm -rf x|");
}

TEST(Subprocess, StdinIsDevNullUnlessFed) {
  auto empty = core::Subprocess::run({"cat"});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->out, "");
  auto fed = core::Subprocess::run({"cat"}, std::string(200000, 'x'));
  ASSERT_TRUE(fed.ok());
  EXPECT_EQ(fed->out.size(), 200000u);
}

// A descriptor this process holds without close-on-exec (as libcurl holds its sockets) stays here:
// the child's own list, read by a shell that opens nothing itself, is 0, 1 and 2, however it is
// started. The trailing ":" keeps the shell from replacing itself with ls.
TEST(Subprocess, ChildGetsOnlyStandardInputOutputAndError) {
  const int leaky = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 3);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const std::vector<std::string> list = {"/bin/sh", "-c", "/bin/ls /proc/$$/fd; :"};
  auto plain = core::Subprocess::run(list);
  auto fed = core::Subprocess::run(list, std::string("input"));
  core::Subprocess::Options merged;
  merged.merge_stderr = true;
  auto merged_run = core::Subprocess::run(list, std::nullopt, merged);
  for (int fd : {leaky, pipe_fds[0], pipe_fds[1]}) ::close(fd);
  for (const auto* run : {&plain, &fed, &merged_run}) {
    ASSERT_TRUE(run->ok()) << run->error().report();
    EXPECT_EQ((*run)->out, "0\n1\n2\n");
  }
}

TEST(Subprocess, MissingProgramIsAnError) {
  auto out = core::Subprocess::run({"no-such-program-anywhere"});
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().plain(), "Failed to start no-such-program-anywhere");
}

TEST(Subprocess, LinesAndTermination) {
  auto child = core::Subprocess::spawn({"sh", "-c", "echo one; echo two; exec sleep 30"});
  ASSERT_TRUE(child.ok());
  EXPECT_EQ(child->read_stdout_line(), "one");
  EXPECT_EQ(child->read_stdout_line(), "two");
  EXPECT_TRUE(child->running());
  child->terminate();
  EXPECT_FALSE(child->running());
  EXPECT_EQ(child->wait().signal, SIGTERM);
}

// Output into a file rather than a pipe, told apart from a running child by has_ended (which leaves
// the reaping to wait), and a released child that outlives its object.
TEST(Subprocess, OutputToAFileHasEndedAndRelease) {
  test_support::TempDir dir("subprocess-file");
  const std::string path = (dir.path() / "out").string();
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  core::Subprocess::Options options;
  options.capture_stdout = false;
  options.output_fd = file;
  auto writer = core::Subprocess::spawn({"sh", "-c", "echo written; exit 7"}, options);
  ::close(file);
  ASSERT_TRUE(writer.ok());
  for (int i = 0; i < 1000 && !writer->has_ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(writer->has_ended());
  EXPECT_TRUE(writer->running()) << "not reaped by has_ended";
  EXPECT_EQ(writer->wait().exit_code, 7);
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "written");

  pid_t pid = -1;
  {
    auto sleeper = core::Subprocess::spawn({"sleep", "30"});
    ASSERT_TRUE(sleeper.ok());
    pid = sleeper->pid();
    EXPECT_FALSE(sleeper->has_ended());
    sleeper->release();
    EXPECT_FALSE(sleeper->running());
  }
  EXPECT_FALSE(process_state::ended_within(pid, std::chrono::milliseconds(300))) << "the released child runs on";
  ::kill(pid, SIGKILL);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
}

std::vector<pid_t> pids_in(const std::string& path) {
  std::ifstream in(path);
  std::vector<pid_t> pids;
  for (long pid = 0; in >> pid;) pids.push_back(static_cast<pid_t>(pid));
  return pids;
}

// The command starts a child of its own and waits; ending it must end both.
TEST(Subprocess, ADeadlineOrAStopEndsTheWholeProcessGroup) {
  const test_support::TempDir dir("subprocess-group");
  for (const bool by_stop : {false, true}) {
    SCOPED_TRACE(by_stop ? "stop" : "deadline");
    const std::string pid_file = (dir / (by_stop ? "stop" : "deadline")).string();
    auto child = core::Subprocess::spawn(
        {"/bin/sh", "-c", "/bin/sleep 600 & echo $! >> \"$0\"; echo $$ >> \"$0\"; wait", pid_file});
    ASSERT_TRUE(child.ok());
    std::stop_source source;
    std::jthread stopper;
    if (by_stop) {
      stopper = std::jthread([&] {
        while (pids_in(pid_file).size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        source.request_stop();
      });
    }
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + (by_stop ? std::chrono::seconds(60) : std::chrono::milliseconds(300));
    EXPECT_FALSE(child->communicate_until(deadline, source.get_token()).has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_FALSE(child->running()) << "reaped";
    const std::vector<pid_t> pids = pids_in(pid_file);
    ASSERT_EQ(pids.size(), 2u);
    EXPECT_TRUE(process_state::reaped(pids[1]));
    EXPECT_TRUE(process_state::ended_within(pids[0], std::chrono::seconds(5))) << "the command's own child";
  }
}

TEST(Subprocess, InputIsFedWhileTheOutputIsRead) {
  // More than a pipe holds in both directions: feeding first and reading after would block.
  const std::string input(1 << 20, 'x');
  core::Subprocess::Options options;
  options.stdin_pipe = true;
  auto child = core::Subprocess::spawn({"/bin/cat"}, options);
  ASSERT_TRUE(child.ok());
  auto out = child->communicate_until(std::chrono::steady_clock::now() + std::chrono::seconds(20), {}, input);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->out.size(), input.size());
  EXPECT_TRUE(out->success());
}

// A child that must die with the program: when the thread that spawned it ends, it gets SIGKILL
// (the parent-death signal follows the thread, which is why such children are spawned by the
// thread that waits for them); and the signal path ends its group.
TEST(Subprocess, AChildLinkedToTheProgramDiesWithItsThreadAndFromTheSignalPath) {
  core::Subprocess::Options options;
  options.die_with_program = true;
  std::optional<core::Subprocess> orphan;
  std::thread([&] {
    auto spawned = core::Subprocess::spawn({"/bin/sleep", "600"}, options);
    ASSERT_TRUE(spawned.ok());
    orphan.emplace(std::move(*spawned));
  }).join();
  ASSERT_TRUE(orphan.has_value());
  const auto ended = orphan->wait();
  EXPECT_EQ(ended.signal, SIGKILL);

  auto linked = core::Subprocess::spawn({"/bin/sh", "-c", "/bin/sleep 600 & wait"}, options);
  ASSERT_TRUE(linked.ok());
  EXPECT_EQ(::getpgid(linked->pid()), linked->pid());
  core::linked_groups::kill_all();
  EXPECT_EQ(linked->wait().signal, SIGKILL);

  // A missing program is reported as with any other start.
  auto missing = core::Subprocess::spawn({"no-such-program-anywhere"}, options);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "Failed to start no-such-program-anywhere");
}

}  // namespace
