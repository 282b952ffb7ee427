// A program started with its standard descriptors closed (by a careless service manager or a shell
// with "<&- >&- 2>&-") still gives its commands a standard output.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir/temp_dir.h"

namespace {

TEST(StandardDescriptors, ACommandOfAProgramStartedWithThemClosedPrintsItsOutput) {
  const test_support::TempDir dir("standard-descriptors");
  const std::string result_file = (dir / "result").string();
  const std::string probe = STANDARD_DESCRIPTORS_PROBE;
  char* const args[] = {const_cast<char*>(probe.c_str()), const_cast<char*>(result_file.c_str()), nullptr};
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    for (int fd = 0; fd <= 2; ++fd) ::close(fd);
    ::execv(args[0], args);
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  std::ifstream in(result_file);
  const std::string result((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << result;
  EXPECT_EQ(result, "networks\nexit 0\n");
}

}  // namespace
