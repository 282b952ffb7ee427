#include "core/subprocess.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

}  // namespace
