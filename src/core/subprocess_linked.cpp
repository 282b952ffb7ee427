#include "core/subprocess_linked.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>

#include "core/fd.h"
#include "core/linked_groups.h"

namespace core::detail {
namespace {

std::atomic<void (*)(SpawnStep)> pause_hook{nullptr};

void pass(SpawnStep step) {
  if (auto* pause = pause_hook.load()) pause(step);
}

// What the child says on its channel before the exec: it is ready for the go, or (any other value)
// the errno of the step that failed. A successful exec closes the channel without a word.
constexpr int kReady = 0;
constexpr char kGo = 'g';

// Between fork and exec only async-signal-safe calls: the parent has other threads, whose locks
// may be held in the copy. Every signal is blocked on entry (the parent's handlers are still
// installed here; the signal path's would kill the parent's listed groups from the child).
[[noreturn]] void child(char* const* args, const LinkedChildSetup& setup, pid_t parent, int channel) {
  auto fail = [channel](int error) {
    if (error == kReady) error = EIO;  // never taken for the ready word
    (void)!::write(channel, &error, sizeof error);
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
  // Only the standard descriptors go along; the channel closes itself at exec.
  if (channel > 3) (void)::syscall(SYS_close_range, 3U, static_cast<unsigned>(channel - 1), 0U);
  (void)::syscall(SYS_close_range, static_cast<unsigned>(channel + 1), ~0U, 0U);
  if (setup.working_directory != nullptr && ::chdir(setup.working_directory) != 0) fail(errno);

  // Default handling first, then the signals: one that came since the fork now acts as it would on
  // the command.
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) (void)::sigaction(signal, &defaults, nullptr);
  sigset_t none;
  sigemptyset(&none);
  (void)::sigprocmask(SIG_SETMASK, &none, nullptr);

  // Nothing runs before the parent has listed the group: the go, or the end (the parent gone).
  const int ready = kReady;
  if (::write(channel, &ready, sizeof ready) != static_cast<ssize_t>(sizeof ready)) ::_exit(127);
  char go = 0;
  ssize_t got = 0;
  do {
    got = ::read(channel, &go, 1);
  } while (got < 0 && errno == EINTR);
  if (got != 1 || go != kGo) ::_exit(127);

  ::execvp(args[0], args);
  fail(errno);
  ::_exit(127);  // not reached: `fail` exits
}

// One word from the child: kReady, an errno, or nothing (the channel closed: exec, or the child died).
bool read_word(int fd, int& word) {
  ssize_t got = 0;
  do {
    got = ::read(fd, &word, sizeof word);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof word);
}

void reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

void set_spawn_pause(void (*pause)(SpawnStep)) {
  pause_hook.store(pause);
}

LinkedChild spawn_linked(char* const* args, const LinkedChildSetup& setup) {
  LinkedChild started;
  // A socket pair, not pipes: the go is sent with MSG_NOSIGNAL, so a child already gone cannot
  // raise SIGPIPE in the program.
  int fds[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    started.error = errno;
    return started;
  }
  UniqueFd parent_end(fds[0]);
  UniqueFd child_end(fds[1]);

  sigset_t all, old;
  sigfillset(&all);
  (void)::pthread_sigmask(SIG_BLOCK, &all, &old);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) child(args, setup, parent, child_end.get());
  const int fork_error = errno;
  (void)::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) {
    started.error = fork_error;
    return started;
  }
  child_end.reset();
  pass(SpawnStep::forked);

  int word = kReady;
  const bool said = read_word(parent_end.get(), word);
  if (!said || word != kReady) {
    reap(pid);
    // A child that ended without a word was killed from outside before it could start.
    started.error = said ? word : ECHILD;
    return started;
  }
  pass(SpawnStep::ready);

  const linked_groups::Listing listing = linked_groups::add(pid);
  pass(SpawnStep::listed);
  if (listing == linked_groups::Listing::closed) {
    // The program is ending by a signal: nothing of this command may run.
    (void)::kill(-pid, SIGKILL);
    linked_groups::remove(pid);
    reap(pid);
    started.error = ECANCELED;
    return started;
  }
  const bool listed = listing == linked_groups::Listing::listed;
  // Failing only when the child is gone (killed meanwhile): the channel's end tells below.
  (void)::send(parent_end.get(), &kGo, 1, MSG_NOSIGNAL);
  pass(SpawnStep::released);

  if (read_word(parent_end.get(), word)) {
    if (listed) linked_groups::remove(pid);
    reap(pid);
    started.error = word;
    return started;
  }
  pass(SpawnStep::started);
  started.pid = pid;
  started.listed = listed;
  return started;
}

}  // namespace core::detail
