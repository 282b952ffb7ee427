#include "core/subprocess_linked.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

#include "core/fd.h"

namespace core::detail {
namespace {

// Between fork and exec only async-signal-safe calls: the parent has other threads, whose locks
// may be held in the copy.
[[noreturn]] void child(char* const* args, const LinkedChildSetup& setup, pid_t parent, int report) {
  auto fail = [report](int error) {
    (void)!::write(report, &error, sizeof error);
    ::_exit(127);
  };
  if (setup.new_session ? ::setsid() < 0 : ::setpgid(0, 0) != 0) fail(errno);
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
  // The parent may have gone before the request above took effect.
  if (::getppid() != parent) ::_exit(127);

  int in = setup.stdin_fd;
  if (in < 0 && (in = ::open("/dev/null", O_RDONLY)) < 0) fail(errno);
  if (::dup2(in, STDIN_FILENO) < 0) fail(errno);
  if (setup.stdout_fd >= 0 && ::dup2(setup.stdout_fd, STDOUT_FILENO) < 0) fail(errno);
  if (setup.stderr_fd >= 0 && ::dup2(setup.stderr_fd, STDERR_FILENO) < 0) fail(errno);
  // Only the standard descriptors go along; the report pipe closes itself at exec.
  if (report > 3) (void)::syscall(SYS_close_range, 3U, static_cast<unsigned>(report - 1), 0U);
  (void)::syscall(SYS_close_range, static_cast<unsigned>(report + 1), ~0U, 0U);
  if (setup.working_directory != nullptr && ::chdir(setup.working_directory) != 0) fail(errno);

  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) (void)::sigaction(signal, &defaults, nullptr);
  sigset_t none;
  sigemptyset(&none);
  (void)::sigprocmask(SIG_SETMASK, &none, nullptr);

  ::execvp(args[0], args);
  fail(errno);
  ::_exit(127);  // not reached: `fail` exits
}

}  // namespace

pid_t spawn_linked(char* const* args, const LinkedChildSetup& setup) {
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC) != 0) return -errno;
  UniqueFd report_read(fds[0]);
  UniqueFd report_write(fds[1]);

  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return -errno;
  if (pid == 0) child(args, setup, parent, report_write.get());

  report_write.reset();
  // The report pipe ends at exec (nothing read) or carries the errno of the failed step.
  int error = 0;
  ssize_t got = 0;
  do {
    got = ::read(report_read.get(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof error)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return -error;
  }
  return pid;
}

}  // namespace core::detail
